// What the sysop wrote in the list stays through whole runs: headers,
// separators, comments, footers and empty lines around the entries under a
// replace, /F and /N; the closing line of every column and wrap character
// read back as its entry's; counters of every width under templates of
// every width; descriptions that begin with empty lines; and a second run
// that finds every entry as it would write it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/program_area.h"

namespace {

using namespace testsupport;

// A name in the default name field of 13 characters.
std::string N(std::string name) {
  name.resize(13, ' ');
  return name;
}
const std::string C(14, ' ');  // continuation and closing indentation

// An entry with the default layout: one description line, then the closing
// line.
std::string E(const std::string& name, const std::string& text) {
  return N(name) + text + "\r\n" + C + "\r\n";
}

// A figure of the --summary line ("unchanged", "replaced", ...), or -1.
int Figure(const std::string& err, const std::string& what) {
  std::smatch m;
  if (!std::regex_search(err, m, std::regex("(\\d+) " + what + "[,\n]")))
    return -1;
  return std::stoi(m[1]);
}

class listshapes : public ProgramArea {
 protected:
  std::string List() { return ReadFile(At("FILES.BBS")); }
  void SetList(const std::string& bytes) { WriteFile(At("FILES.BBS"), bytes); }
  Result Go(std::vector<std::string> args) {
    args.insert(args.begin(), "--summary");
    Result r = Tulvek(args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return r;
  }
};

TEST_F(listshapes, TheSysopsLinesStayUnderReplaceAddToTopAndOnlyNew) {
  Zip("A.ZIP", "New a\r\n");
  Zip("B.ZIP", "New b\r\n");
  Zip("C.ZIP", "New c\r\n");
  const std::string EA = E("A.ZIP", "New a"), EB = E("B.ZIP", "New b"),
                    EC = E("C.ZIP", "New c");
  const std::string games = "--- Games ---\r\n",
                    comment = "; a comment\r\n--- Utils ---\r\n",
                    footer = "--- end of list ---\r\n";
  // A header before the entries, an empty line, a comment and a header
  // between them, a footer after them.
  const std::string shaped = games + N("A.ZIP") + "old a\r\n" +
                             std::string(13, ' ') + "| more a\r\n\r\n" +
                             comment + N("B.ZIP") + "old b\r\n" + footer;
  struct Row {
    const char* what;
    std::string list;
    std::vector<std::vector<std::string>> runs;
    std::string want;
    int unchanged;  // on a run again as the last: how many are unchanged
  } rows[] = {
      {"replaced where they stand; a new one after the footer",
       shaped,
       {{"?.ZIP"}},
       games + EA + "\r\n" + comment + EB + footer + EC,
       3},
      {"/F: each put first, above the header",
       shaped,
       {{"/F", "A.ZIP"}, {"/F", "B.ZIP"}},
       EB + EA + games + "\r\n" + comment + footer,
       1},
      {"/N: only the new one, after the footer",
       shaped,
       {{"/N", "?.ZIP"}},
       shaped + EC,
       0},
      {"tab continuations go; a comment and trailing empty lines stay",
       N("A.ZIP") + "old a\r\n\tmore a\r\n#comment\r\nB.ZIP\told b\r\n\r\n\r\n",
       {{"?.ZIP"}},
       EA + "#comment\r\n" + EB + "\r\n\r\n" + EC,
       3},
      {"a line that begins with a blank is the entry's above it",
       N("A.ZIP") + "old a\r\n   --- indented ---\r\n" + N("B.ZIP") +
           "old b\r\n",
       {{"?.ZIP"}},
       EA + EB + EC,
       3},
      {"no full stop needed: README and a separator of dots stay",
       N("A.ZIP") + "old a\r\nREADME       read me\r\n.........\r\n",
       {{"A.ZIP"}},
       EA + "README       read me\r\n.........\r\n",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetList(row.list);
    for (const auto& args : row.runs) Go(args);
    EXPECT_EQ(List(), row.want);
    Result again = Go(row.runs.back());
    EXPECT_EQ(List(), row.want);
    EXPECT_EQ(Figure(again.err, "unchanged"), row.unchanged) << again.err;
    EXPECT_EQ(Figure(again.err, "replaced"), 0) << again.err;
  }
}

// The lines an entry is written with are read back as the entry's for
// every column and wrap character: a run again finds it unchanged, and one
// with a new description replaces it whole, the comment after it kept.
TEST_F(listshapes, ClosingLinesOfEveryColumnAndWrapCharacter) {
  const std::string W(13, ' ');
  struct Row {
    const char* cfg;
    std::string first, other;  // the entries of the two descriptions
    const char* note;          // said on standard error, or nullptr
  } rows[] = {
      {"",
       N("A.ZIP") + "About it\r\n" + C + "second line here\r\n" + C + "\r\n",
       E("A.ZIP", "Other"), nullptr},
      {"WRAPCHAR |\r\n",
       N("A.ZIP") + "About it\r\n" + W + "|second line here\r\n" + W + "|\r\n",
       N("A.ZIP") + "Other\r\n" + W + "|\r\n", nullptr},
      {"NEXTCOLLUMNS 2\r\nWRAPCHAR |\r\n",
       N("A.ZIP") + "About it\r\n |second line here\r\n |\r\n",
       N("A.ZIP") + "Other\r\n |\r\n", nullptr},
      // The closing line in column 1 is a blank.
      {"NEXTCOLLUMNS 1\r\n",
       N("A.ZIP") + "About it\r\n second line here\r\n \r\n",
       N("A.ZIP") + "Other\r\n \r\n", nullptr},
      // The wrap character itself in column 1, as NEXTCOLLUMNS 0 has it too.
      {"NEXTCOLLUMNS 1\r\nWRAPCHAR |\r\n",
       N("A.ZIP") + "About it\r\n|second line here\r\n|\r\n",
       N("A.ZIP") + "Other\r\n|\r\n", nullptr},
      {"NEXTCOLLUMNS 0\r\nWRAPCHAR |\r\n",
       N("A.ZIP") + "About it\r\n|second line here\r\n|\r\n",
       N("A.ZIP") + "Other\r\n|\r\n", nullptr},
      {"NEXTCOLLUMNS 1\r\nWRAPCHAR .\r\n",
       N("A.ZIP") + "About it\r\n.second line here\r\n.\r\n",
       N("A.ZIP") + "Other\r\n.\r\n", nullptr},
      {"NEXTCOLLUMNS 1\r\nWRAPCHAR = \t\r\n",
       N("A.ZIP") + "About it\r\n\tsecond line here\r\n\t\r\n",
       N("A.ZIP") + "Other\r\n\t\r\n", nullptr},
      // The statistics follow the wrap character on the closing line.
      {"NEXTCOLLUMNS 1\r\nWRAPCHAR |\r\nADDARCINFO\r\n", "", "", nullptr},
      // A line length below the column would cut continuation lines to
      // blanks short of the wrap character, or to nothing.
      {"MAXLINELENGTH 0\r\n", "A.ZIP        A\r\n" + C + "\r\n" + C + "\r\n",
       "A.ZIP        O\r\n" + C + "\r\n",
       "MAXLINELENGTH: 0 is below NEXTCOLLUMNS 14; taken as 14"},
      {"MAXLINELENGTH 5\r\nNEXTCOLLUMNS 1\r\nWRAPCHAR |\r\n",
       "A.ZIP\r\n|seco\r\n|\r\n", "A.ZIP\r\n|\r\n", nullptr},
  };
  const std::string top = "; top\r\n", footer = "; footer\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cfg);
    Cfg(row.cfg);
    Zip("A.ZIP", "About it\r\nsecond line here\r\n");
    SetList(top);
    Result r = Go({"A.ZIP"});
    if (row.note) {
      EXPECT_NE(r.err.find(row.note), std::string::npos) << r.err;
    }
    std::string list = List();
    if (!row.first.empty()) {
      EXPECT_EQ(list, top + row.first);
    }
    list += footer;
    SetList(list);
    r = Go({"A.ZIP"});
    EXPECT_EQ(List(), list);
    EXPECT_EQ(Figure(r.err, "unchanged"), 1) << r.err;
    unlink(At("A.ZIP").c_str());
    Zip("A.ZIP", "Other\r\n");
    r = Go({"A.ZIP"});
    EXPECT_EQ(Figure(r.err, "replaced"), 1) << r.err;
    list = List();
    if (!row.other.empty()) {
      EXPECT_EQ(list, top + row.other + footer);
    } else {
      EXPECT_EQ(list.substr(0, top.size() + 25),
                top + N("A.ZIP") + "Other\r\n|Len:");
      EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 4) << list;
      EXPECT_EQ(list.substr(list.size() - footer.size()), footer);
    }
    unlink(At("A.ZIP").c_str());
  }
}

// The counter text under templates of 1 to 6 characters for counters of 1
// to 10 digits: a counter right after the name keeps every digit, one in
// the old description further on keeps only what the template holds, and
// leading zeros go. A run again reads each back as it was written.
TEST_F(listshapes, CountersOfEveryWidthUnderTemplatesOfEveryWidth) {
  const std::string all = "1234567890";
  struct Old {
    std::string name, line;  // the name line after the name field
    std::string digits;
    bool whole;
  };
  std::vector<Old> olds;
  for (int k = 1; k <= 10; ++k) {
    std::string d = all.substr(0, std::size_t(k));
    olds.push_back(
        {"K" + std::to_string(k) + ".ZIP", "[" + d + "] old", d, true});
  }
  olds.push_back({"Z.ZIP", "[0042] old", "42", true});
  olds.push_back({"R.ZIP", "Tool [rev 20240101]", "20240101", false});
  for (const Old& o : olds) Zip(o.name, "Desc\r\n");
  std::string list;
  for (const Old& o : olds) list += N(o.name) + o.line + "\r\n";
  for (std::string tmpl : {"#", "[]", "[0]", "[00]", "[000]", "[0000]"}) {
    SCOPED_TRACE(tmpl);
    std::string want;
    for (const Old& o : olds) {
      std::string text = tmpl;
      std::size_t mid = tmpl.size() < 2 ? 0 : tmpl.size() - 2;
      if (tmpl.size() <= 2) {
      } else if (o.digits.size() > mid && o.whole) {
        text = tmpl.front() + o.digits + tmpl.back();
      } else {
        std::string d = o.digits.size() > mid
                            ? o.digits.substr(o.digits.size() - mid)
                            : o.digits;
        text.replace(tmpl.size() - 1 - d.size(), d.size(), d);
      }
      want += N(o.name) + text + " Desc\r\n" + C + "\r\n";
    }
    Cfg("DLCOUNTER = " + tmpl + "\r\n");
    SetList(list);
    Go({"*.ZIP"});
    EXPECT_EQ(List(), want);
    Result again = Go({"*.ZIP"});
    EXPECT_EQ(List(), want);
    EXPECT_EQ(Figure(again.err, "unchanged"), int(olds.size())) << again.err;
  }
}

// Empty lines, lines of blanks and tabs, and lines that hold only graphics
// characters that DELETEGFXCHARS removes, before a description's first
// line: passed over, and not counted toward MAXLINES.
TEST_F(listshapes, DescriptionsThatBeginWithEmptyLines) {
  Cfg("MAXLINES 2\r\nDELETEGFXCHARS\r\n");
  const std::string leads[] = {"", "\r\n", "\r\n \r\n", " \t\r\n\t\r\n\r\n",
                               "\xDB\xDB\xDB\r\n\r\n\xB0 \r\n"};
  std::string want;
  for (std::size_t k = 0; k < std::size(leads); ++k) {
    std::string name = "D" + std::to_string(k) + ".ZIP";
    Zip(name, leads[k] + "First line\r\nSecond line\r\nThird line\r\n");
    want += N(name) + "First line\r\n" + C + "Second line\r\n" + C + "\r\n";
  }
  SetList("");
  Go({"D?.ZIP"});
  EXPECT_EQ(List(), want);
}

// A tab in a description line becomes blanks up to the next multiple of 8
// from the line's own start, before the cut at MAXLINELENGTH; the
// five-character rule counts the tab itself.
TEST_F(listshapes, TabsBecomeBlanksToTheNextMultipleOfEight) {
  Cfg("MAXLINELENGTH 40\r\n");
  Zip("T.ZIP",
      "\tName\tline\r\nab\tcd\tef\r\n1234567\t8\r\n\t\t\r\n"
      "x\ty\tz\tw\tlast of it\r\n");
  SetList("");
  Go({"T.ZIP"});
  EXPECT_EQ(List(), N("T.ZIP") + "        Name    line\r\n" + C +
                        "ab      cd      ef\r\n" + C + "1234567 8\r\n" + C +
                        "x       y       z       w \r\n" + C + "\r\n");
}

// The real descriptions (../shared/realdiz), 13 of which begin with an
// empty line: every name line holds a description, no line of an entry is
// empty or in column 1, and a run again finds every entry unchanged.
TEST_F(listshapes, RealDescriptionsGiveEntriesThatReadBackWhole) {
  const std::vector<std::string> files = RealDizFiles();
  if (files.empty()) GTEST_SKIP() << "missing: " << RealDizDir();
  int leading = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string diz = ReadFile(files[i]);
    if (!diz.empty() && (diz[0] == '\r' || diz[0] == '\n')) ++leading;
    char name[32];
    std::snprintf(name, sizeof name, "R%03u.ZIP", unsigned(i % 1000));
    Zip(name, diz);
  }
  EXPECT_EQ(leading, 13);
  SetList("; the sysop's header\r\n");
  Result first = Go({"R*.ZIP"});
  EXPECT_EQ(Figure(first.err, "added"), int(files.size())) << first.err;
  const std::string list = List();
  std::size_t names = 0;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t nl = list.find("\r\n", at);
    ASSERT_NE(nl, std::string::npos);
    std::string line = list.substr(at, nl - at);
    at = nl + 2;
    if (line.rfind("; the sysop's", 0) == 0) continue;
    if (line.size() > 8 && line[0] == 'R' && line.substr(4, 4) == ".ZIP") {
      ++names;
      EXPECT_NE(line.find_first_not_of(" \t", 13), std::string::npos) << line;
    } else {
      ASSERT_FALSE(line.empty()) << "an empty line inside an entry";
      EXPECT_TRUE(line[0] == ' ') << line;
    }
  }
  EXPECT_EQ(names, files.size());
  Result again = Go({"R*.ZIP"});
  EXPECT_EQ(Figure(again.err, "unchanged"), int(files.size())) << again.err;
  EXPECT_EQ(List(), list);
}

}  // namespace
