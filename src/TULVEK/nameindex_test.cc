#include "TULVEK/nameindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "TULVEK/entrytext.h"

namespace {

using Tulvek::NameIndex;

// The name field the lookups are made with.
unsigned first_col = 14;

// Lines that look alike to a lookup: twins, letter case variants, a name
// followed by more name characters, names inside descriptions, lines that
// begin with a blank, a name filling the name field, a name without a
// full stop.
const std::vector<std::string> kLines = {
    "FOO.ZIP      one",
    "foo.zip      two",
    "Foo.Zip[3] three",
    "FOO.ZIPX     longer",
    " FOO.ZIP     blank",
    "              FOO.ZIP",
    "BAR.ZIP      [12] bar",
    "FOO.ZIP\ttab",
    "DOC.ZIP      doc",
    "DOC          no dot",
    "",
    "-----------",
    "LONGNAME.ZIPtext",
    "LONGNAME.ZIP text",
    "LONGNAME.ZIText",
    "A+B.ZIP      plus",
    "A            a",
    "\x82.ZIP        high",
    "longfilename2024.zip[3] glued",
    "longfilename2024.zip [7] long",
    "LONGFILENAME2024.ZIP second",
    "longfilename2024.zipx more",
    "longname.zip-2024.zip x",
};
const std::vector<std::string> kNames = {
    "FOO.ZIP",
    "foo.zip",
    "FOO.ZIPX",
    "FOO.ZI",
    "BAR.ZIP",
    "DOC",
    "DOC.ZIP",
    "A",
    "A+B.ZIP",
    "",
    "LONGNAME.ZIP",
    "NONE",
    "\x82.ZIP",
    "LONGNAME.ZI",
    "longfilename2024.zip",
    "LONGNAME.ZIP-2024.ZIP",
    "longfilename2024.zi",
};

// The list's text: its lines, each followed by CR LF.
std::string Text(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\r\n";
  return t;
}

Tulvek::ListBuf Buf(std::string_view text) {
  Tulvek::ListBuf b;
  b.Append(text);
  return b;
}

std::string Text(const Tulvek::ListBuf& buf) {
  return std::string(buf.Front()) + std::string(buf.Back());
}

// The starts of the lines of `text`, and its end.
std::vector<std::size_t> Starts(std::string_view text) {
  std::vector<std::size_t> s = {0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') s.push_back(i + 1);
  return s;
}

// The plain list the index is held against: the text whole, its first
// matching line found by reading it from the start.
std::size_t PlainScan(std::string_view text, std::string_view name) {
  std::vector<std::size_t> s = Starts(text);
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (Tulvek::NameMatches(text.substr(s[i], s[i + 1] - s[i] - 2), name,
                            first_col))
      return s[i];
  return NameIndex::npos;
}

// The first line of `text` with key `k`, read from the start.
std::size_t FirstWithKey(std::string_view text, uint64_t k) {
  std::vector<std::size_t> s = Starts(text);
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (Tulvek::NameKey(text.substr(s[i], s[i + 1] - s[i] - 2)) == k)
      return s[i];
  return NameIndex::npos;
}

// The buffer holds `text`, and the index answers every name as reading the
// plain text from its start does; once built, it holds the first line of
// every key itself (a wrong offset must not hide behind the check that
// sends a lookup back to reading), and every line reads as in the text.
void ExpectSameAsScan(const Tulvek::ListBuf& buf, NameIndex& index,
                      std::string_view text, const std::string& what) {
  ASSERT_EQ(Text(buf), text) << what;
  for (const auto& name : kNames) {
    EXPECT_EQ(Tulvek::FindNameLine(buf, index, name, first_col),
              PlainScan(text, name))
        << what << ", name \"" << name << "\", list:\n"
        << text;
    EXPECT_EQ(Tulvek::ScanNameLine(buf, name, first_col), PlainScan(text, name))
        << what << ", name \"" << name << "\"";
  }
  std::vector<std::size_t> s = Starts(text);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    std::size_t next = 0;
    EXPECT_EQ(Tulvek::LineAt(buf, s[i], next),
              text.substr(s[i], s[i + 1] - s[i] - 2))
        << what;
    EXPECT_EQ(next, s[i + 1]) << what;
  }
  if (!index.Built()) return;
  for (const auto& line : kLines) {
    uint64_t k = Tulvek::NameKey(line);
    if (k == 0) continue;
    EXPECT_EQ(index.First(buf, k), FirstWithKey(text, k))
        << what << ", key of \"" << line << "\", list:\n"
        << text;
  }
}

class nameindex : public testing::Test {
 protected:
  void TearDown() override { first_col = 14; }
};

TEST_F(nameindex, NameMatchesAtANameBoundary) {
  struct Case {
    std::string line, name;
    bool match;
  } cases[] = {
      {"FOO.ZIP      text", "FOO.ZIP", true},
      {"FOO.ZIP", "FOO.ZIP", true},
      {"FOO.ZIP\ttext", "FOO.ZIP", true},
      {"FOO.ZIP[12] text", "FOO.ZIP", true},
      {"FOO.ZIP,text", "FOO.ZIP", true},
      {"FOO.ZIPX     text", "FOO.ZIP", false},
      {"FOO.ZIP.BAK  text", "FOO.ZIP", false},
      {"FOO.ZIP~1    text", "FOO.ZIP", false},
      {"FOO.ZIP\x82    text", "FOO.ZIP", false},
      {"DOC.ZIP      text", "DOC", false},
      {"A.ZIP        text", "A.ZI", false},
      // Letter case a to z aside; the boundary rule stays.
      {"foo.zip      text", "FOO.ZIP", true},
      {"FOO.ZIP      text", "foo.zip", true},
      {"Foo.Zip[3]", "fOO.zIP", true},
      {"foo.zipx     text", "FOO.ZIP", false},
      {"\x90.ZIP        text", "\x82.ZIP", false},
      {" FOO.ZIP     text", "FOO.ZIP", false},
      {"FOO.ZI", "FOO.ZIP", false},
      {"", "FOO.ZIP", false},
      // A name that fills the field of FirstCol - 1 is followed by the
      // description itself.
      {"LONGNAME.ZIPtext", "LONGNAME.ZIP", false},
      // A long name is the whole first word of its line.
      {"longfilename2024.zip [07] text", "longfilename2024.zip", true},
      {"LONGFILENAME2024.ZIP text", "longfilename2024.zip", true},
      {"longfilename2024.zip", "LongFileName2024.Zip", true},
      {"longfilename2024.zip\ttext", "longfilename2024.zip", true},
      {"longfilename2024.zip[07] text", "longfilename2024.zip", false},
      {"longfilename2024.zip,text", "longfilename2024.zip", false},
      {"longfilename2024.zipx text", "longfilename2024.zip", false},
      {"longfilename2024.zi", "longfilename2024.zip", false},
      {" longfilename2024.zip text", "longfilename2024.zip", false},
      // Long and DOS names never take each other's entries.
      {"longname.zip-2024.zip text", "LONGNAME.ZIP", false},
      {"LONGNAME.ZIP text", "longname.zip-2024.zip", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tulvek::NameMatches(c.line, c.name, 14), c.match) << c.line;
  }
  EXPECT_TRUE(Tulvek::NameMatches("LONGNAME.ZIPtext", "LONGNAME.ZIP", 13));
  EXPECT_FALSE(Tulvek::NameMatches("LONGNAME.ZIText", "LONGNAME.ZIP", 13));
  // A long name's match does not depend on the name field.
  for (unsigned col : {1u, 5u, 13u, 21u, 40u}) {
    EXPECT_TRUE(Tulvek::NameMatches("longfilename2024.zip x",
                                    "longfilename2024.zip", col));
    EXPECT_FALSE(Tulvek::NameMatches("longfilename2024.zipx",
                                     "longfilename2024.zip", col));
  }
}

TEST_F(nameindex, FindsWhatTheScanFinds) {
  // Each list in both orders, at name fields that leave LONGNAME.ZIP room
  // for the boundary (14), fill it (13) and cut every name (1, 0).
  std::vector<std::vector<std::string>> lists = {
      kLines,
      {"foo.zip      two", "FOO.ZIP      one", "FOO.ZIP      one"},
      {"              FOO.ZIP", " FOO.ZIP", "FOO.ZIPX", "FOO.ZIP"},
      {"LONGNAME.ZIPtext", "LONGNAME.ZIP text"},
      {"DOC          no dot", "DOC.ZIP      doc"},
      {"longfilename2024.zip[3] glued", "LONGFILENAME2024.ZIP second"},
      {},
  };
  for (unsigned col : {14u, 13u, 1u, 0u}) {
    first_col = unsigned(col);
    for (auto lines : lists) {
      for (int order = 0; order < 2; ++order) {
        std::string text = Text(lines);
        Tulvek::ListBuf buf = Buf(text);
        NameIndex index;
        ExpectSameAsScan(buf, index, text, "FirstCol " + std::to_string(col));
        std::reverse(lines.begin(), lines.end());
      }
    }
  }
}

TEST_F(nameindex, StaysTrueThroughReplacingAddingAndMoving) {
  // Random entries replaced where they stand, added at the end, moved to
  // the top, lengthened, shortened and taken out, against the same changes
  // made to the plain text. The changes move the gap both ways, widen it
  // and add after it; half the rounds file the list first, the others
  // once lookups make it due, in the middle of the changes. Every lookup
  // follows only some of the changes, so that what a change leaves for the
  // next lookup to settle also stands through further changes.
  std::mt19937 rng(19);
  auto pick = [&](std::size_t n) {
    return std::size_t(
        std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines;
    for (std::size_t i = 0, n = pick(30); i < n; ++i)
      lines.push_back(kLines[pick(kLines.size())]);
    std::string text = Text(lines);
    Tulvek::ListBuf buf = Buf(text);
    NameIndex index;
    if (round % 2 == 0) {
      ASSERT_TRUE(index.Build(buf));
    }
    // A walk: runs of steps that go down the list from where the last one
    // left off, between steps anywhere.
    std::size_t walk = 0;
    for (int step = 0; step < 80; ++step) {
      std::vector<std::size_t> s = Starts(text);
      std::size_t a = pick(4) == 0 ? pick(s.size()) : walk + pick(3);
      if (a >= s.size()) a = pick(s.size());
      std::size_t e = a + pick(4);
      if (e >= s.size()) e = s.size() - 1;
      std::vector<std::string> more;
      for (std::size_t i = 0, n = pick(6); i < n; ++i)
        more.push_back(kLines[pick(kLines.size())]);
      std::string t = Text(more);
      std::size_t left = text.size() - (s[e] - s[a]);
      std::size_t to = s[a];  // where it stood
      switch (pick(4)) {
        case 0:
          to = 0;  // to the top
          break;
        case 1:
          to = left;  // to the end
          break;
      }
      walk = a + more.size();
      Tulvek::Splice(buf, index, s[a], s[e], to, t);
      text.erase(s[a], s[e] - s[a]);
      text.insert(to, t);
      if (pick(4) != 0 && step != 79) continue;
      ExpectSameAsScan(
          buf, index, text,
          "round " + std::to_string(round) + " step " + std::to_string(step));
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(nameindex, RemovingTheFirstTwinFindsTheNext) {
  Tulvek::ListBuf buf =
      Buf(Text({"X.ZIP        one", "Y.ZIP        y", "x.zip        two"}));
  NameIndex index;
  ASSERT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP", first_col), 0u);
  // The first entry (18 bytes) taken out, then a line of another name
  // (16 bytes) put first.
  Tulvek::Splice(buf, index, 0, 18, 0, "");
  EXPECT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP", first_col), 16u);
  Tulvek::Splice(buf, index, 0, 0, 0, "Z.ZIP        z\r\n");
  EXPECT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP", first_col), 32u);
  // The last one taken out: no line names it.
  Tulvek::Splice(buf, index, 32, 50, 32, "");
  EXPECT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP", first_col),
            NameIndex::npos);
}

TEST_F(nameindex, APointLeftInsideAMovedLineReadsOnFromItsStart) {
  // The first X.ZIP (7 bytes) taken out leaves the point to read on from
  // where it stood; the line put first then moves the description line
  // over that point by those 7 bytes, so that it falls on the X.ZIP
  // inside the description.
  Tulvek::ListBuf buf = Buf(Text(
      {"              X.ZIP", "X.ZIP", "Y.ZIP        y", "x.zip        two"}));
  NameIndex index;
  ASSERT_TRUE(index.Build(buf));
  Tulvek::Splice(buf, index, 21, 28, 21, "");
  Tulvek::Splice(buf, index, 0, 0, 0, "Z.ZIP\r\n");
  EXPECT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP", first_col), 44u);
}

}  // namespace
