#include "TULVEK/listindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"

namespace {

using Tulvek::NameIndex;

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
};
const std::vector<std::string> kNames = {
    "FOO.ZIP",      "foo.zip", "FOO.ZIPX", "FOO.ZI",      "BAR.ZIP",
    "DOC",          "DOC.ZIP", "A",        "A+B.ZIP",     "",
    "LONGNAME.ZIP", "NONE",    "\x82.ZIP", "LONGNAME.ZI",
};

std::vector<char> Buf(const std::vector<std::string>& lines) {
  std::vector<char> b;
  for (const auto& l : lines) {
    b.insert(b.end(), l.begin(), l.end());
    b.push_back('\r');
    b.push_back('\n');
  }
  return b;
}

// The starts of the lines of `buf`, and its end.
std::vector<std::size_t> Starts(const std::vector<char>& buf) {
  std::vector<std::size_t> s = {0};
  for (std::size_t i = 0; i < buf.size(); ++i)
    if (buf[i] == '\n') s.push_back(i + 1);
  return s;
}

// The first line of `buf` with key `k`, read from the start.
std::size_t FirstWithKey(const std::vector<char>& buf, uint64_t k) {
  std::vector<std::size_t> s = Starts(buf);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    std::string_view line(buf.data() + s[i], s[i + 1] - s[i] - 2);
    if (Tulvek::NameKey(line) == k) return s[i];
  }
  return NameIndex::npos;
}

// The index answers every name as reading the list from its start does,
// and, once built, holds the first line of every key itself (a wrong offset
// must not hide behind the check that sends a lookup back to reading).
void ExpectSameAsScan(const std::vector<char>& buf, NameIndex& index,
                      const std::string& what) {
  for (const auto& name : kNames) {
    EXPECT_EQ(Tulvek::FindNameLine(buf, index, name),
              Tulvek::ScanNameLine(buf, name))
        << what << ", name \"" << name << "\", list:\n"
        << std::string(buf.begin(), buf.end());
  }
  if (!index.Built()) return;
  for (const auto& line : kLines) {
    uint64_t k = Tulvek::NameKey(line);
    if (k == 0) continue;
    EXPECT_EQ(index.First(buf, k), FirstWithKey(buf, k))
        << what << ", key of \"" << line << "\", list:\n"
        << std::string(buf.begin(), buf.end());
  }
}

class listindex : public testing::Test {
 protected:
  void TearDown() override { DizCFG::FirstCol = 14; }
};

TEST_F(listindex, FindsWhatTheScanFinds) {
  // Each list in both orders, at name fields that leave LONGNAME.ZIP room
  // for the boundary (14), fill it (13) and cut every name (1, 0).
  std::vector<std::vector<std::string>> lists = {
      kLines,
      {"foo.zip      two", "FOO.ZIP      one", "FOO.ZIP      one"},
      {"              FOO.ZIP", " FOO.ZIP", "FOO.ZIPX", "FOO.ZIP"},
      {"LONGNAME.ZIPtext", "LONGNAME.ZIP text"},
      {"DOC          no dot", "DOC.ZIP      doc"},
      {},
  };
  for (unsigned col : {14u, 13u, 1u, 0u}) {
    DizCFG::FirstCol = uint8_t(col);
    for (auto lines : lists) {
      for (int order = 0; order < 2; ++order) {
        std::vector<char> buf = Buf(lines);
        NameIndex index;
        ExpectSameAsScan(buf, index, "FirstCol " + std::to_string(col));
        std::reverse(lines.begin(), lines.end());
      }
    }
  }
}

TEST_F(listindex, StaysTrueThroughReplacingAddingAndMoving) {
  // Random entries replaced where they stand, added at the end, moved to
  // the top, lengthened, shortened and taken out. Every lookup follows only
  // some of the changes, so that what a change leaves for the next lookup
  // to settle also stands through further changes.
  std::mt19937 rng(19);
  auto pick = [&](std::size_t n) {
    return std::size_t(
        std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines;
    for (std::size_t i = 0, n = pick(30); i < n; ++i)
      lines.push_back(kLines[pick(kLines.size())]);
    std::vector<char> buf = Buf(lines);
    NameIndex index;
    for (int step = 0; step < 60; ++step) {
      std::vector<std::size_t> s = Starts(buf);
      std::size_t a = pick(s.size()), e = a + pick(4);
      if (e >= s.size()) e = s.size() - 1;
      std::vector<std::string> text;
      for (std::size_t i = 0, n = pick(4); i < n; ++i)
        text.push_back(kLines[pick(kLines.size())]);
      std::vector<char> t = Buf(text);
      std::size_t left = buf.size() - (s[e] - s[a]);
      std::size_t to = s[a];  // where it stood
      switch (pick(3)) {
        case 0:
          to = 0;  // to the top
          break;
        case 1:
          to = left;  // to the end
          break;
      }
      Tulvek::Splice(buf, index, s[a], s[e], to,
                     std::string_view(t.data(), t.size()));
      if (pick(4) != 0 && step != 59) continue;
      ExpectSameAsScan(
          buf, index,
          "round " + std::to_string(round) + " step " + std::to_string(step));
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(listindex, RemovingTheFirstTwinFindsTheNext) {
  std::vector<char> buf =
      Buf({"X.ZIP        one", "Y.ZIP        y", "x.zip        two"});
  NameIndex index;
  ASSERT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP"), 0u);
  // The first entry (18 bytes) taken out, then a line of another name
  // (16 bytes) put first.
  Tulvek::Splice(buf, index, 0, 18, 0, "");
  EXPECT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP"), 16u);
  Tulvek::Splice(buf, index, 0, 0, 0, "Z.ZIP        z\r\n");
  EXPECT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP"), 32u);
  // The last one taken out: no line names it.
  Tulvek::Splice(buf, index, 32, 50, 32, "");
  EXPECT_EQ(Tulvek::FindNameLine(buf, index, "X.ZIP"), NameIndex::npos);
}

}  // namespace
