#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "TULVEK/listarea_test.h"
#include "TULVEK/tulvek.h"
#include "support/harness.h"

namespace {

// The area's fixture and the harness's file helpers.
using namespace listtest;

// A name line's case: the name field's width and the counter template, the
// archive's old name line (none: ""), the archive and the name line made.
struct NameCase {
  int first;
  std::string tmpl, old_line, arc, name_line;
};

class entry : public ListArea {
 protected:
  // The entry `c.arc` gets, with a one-line description, in a list that
  // holds `c.old_line` alone.
  void ExpectNameLine(const NameCase& c) {
    DizCFG::FirstCol = uint8_t(c.first);
    DizCFG::DLCstring = c.tmpl;
    List(c.old_line.empty() ? "" : c.old_line + "\r\n");
    Diz("Desc\r\n");
    Add(c.arc);
    EXPECT_EQ(List(), c.name_line + "\r\n" + C + "\r\n");
  }
};

TEST_F(entry, Example1NewListWithDefaults) {
  Diz(kSuputil);
  Add("SUPUTIL.ZIP");
  EXPECT_EQ(List(),
            "SUPUTIL.ZIP  Super Utility 2\r\n"
            "              A tool that does many things.\r\n"
            "              Shareware.\r\n"
            "              \r\n");
}

TEST_F(entry, Example2ReplacesTheOldEntryAndCarriesItsCounter) {
  const std::string old =
      "OTHER.ZIP    Another file\r\n"
      "              second line of it\r\n"
      "SUPUTIL.ZIP  [07] Old description\r\n"
      "              old second line\r\n"
      "NEXT.ZIP     Next file\r\n";
  const std::string written =
      "SUPUTIL.ZIP  [07] Super Utility 2\r\n"
      "              A tool that does many things.\r\n"
      "              Shareware.\r\n"
      "              Len:    951 #Files:   3 Ratio:57%\r\n";
  const std::string other =
      "OTHER.ZIP    Another file\r\n"
      "              second line of it\r\n";
  for (bool top : {false, true}) {
    SCOPED_TRACE(top ? "AddToTop" : "in place");
    DizCFG::DLCstring = "[00]";
    DizCFG::AddArcInfo = true;
    DizCFG::AddToTop = top;
    Tulvek::ArcLength = "    951";
    Tulvek::ArcNrFiles = "   3";
    Tulvek::ArcRatio = "57%";
    List(old);
    Diz(kSuputil);
    Add("SUPUTIL.ZIP");
    EXPECT_EQ(Tulvek::Dval, "7");
    EXPECT_EQ(List(), top ? written + other + "NEXT.ZIP     Next file\r\n"
                          : other + written + "NEXT.ZIP     Next file\r\n");
  }
}

TEST_F(entry, ArchiveWithoutDescriptionGetsTheNotFoundLine) {
  List("A.ZIP        first\r\n");
  Add("NEW.ARJ", "");
  EXPECT_EQ(List(), "A.ZIP        first\r\n" + N("NEW.ARJ") +
                        " File imported by TULVEK v0.9\r\n");
}

TEST_F(entry, NameLinePrefixAndCounterText) {
  const NameCase cases[] = {
      {10, "", "", "LONGNAME.ZIP", "LONGNAME.Desc"},
      {10, "[0]", "", "LONGNAME.ZIP", "LONGNAME.[0] Desc"},
      {14, "[00]", "", "X.ZIP", N("X.ZIP") + "[00] Desc"},
      {14, "[00]", "X.ZIP [7] old", "X.ZIP", N("X.ZIP") + "[07] Desc"},
      // A counter right after the name keeps every digit: the counter
      // text widens, the description moves right.
      {14, "[00]", "X.ZIP [123] old", "X.ZIP", N("X.ZIP") + "[123] Desc"},
      {14, "[00]", "X.ZIP [32767] old", "X.ZIP", N("X.ZIP") + "[32767] Desc"},
      {14, "[00]", "X.ZIP\t[40000] old", "X.ZIP", N("X.ZIP") + "[40000] Desc"},
      {14, "[00]", "X.ZIP [007] old", "X.ZIP", N("X.ZIP") + "[07] Desc"},
      {14, "[00]", "X.ZIP [" + std::string(20, '9') + "] old", "X.ZIP",
       N("X.ZIP") + "[" + std::string(20, '9') + "] Desc"},
      {14, "<00>", "X.ZIP [12345] old", "X.ZIP", N("X.ZIP") + "<12345> Desc"},
      // A bracket further on is no counter's place: its digits go into the
      // template's width, the leading ones left out.
      {14, "[00]", "X.ZIP  Tool [rev 20240101]", "X.ZIP",
       N("X.ZIP") + "[01] Desc"},
      // Templates of one or two characters stand as they are.
      {14, "[]", "X.ZIP [12345] old", "X.ZIP", N("X.ZIP") + "[] Desc"},
      {14, "#", "X.ZIP [12345] old", "X.ZIP", N("X.ZIP") + "# Desc"},
      {14, "[    ]", "X.ZIP [42] old", "X.ZIP", N("X.ZIP") + "[  42] Desc"},
      {14, "[0]", "X.ZIP [5] old", "X.ZIP", N("X.ZIP") + "[5] Desc"},
      {14, "[]", "X.ZIP [5] old", "X.ZIP", N("X.ZIP") + "[] Desc"},
      // Counters above 32767 are carried as their digits stand.
      {14, "[00000]", "X.ZIP [40000] old", "X.ZIP",
       N("X.ZIP") + "[40000] Desc"},
      {14, "[000]", "X.ZIP [1234567] old", "X.ZIP",
       N("X.ZIP") + "[1234567] Desc"},
      {14, "[0000000000]", "X.ZIP [1234567] old", "X.ZIP",
       N("X.ZIP") + "[0001234567] Desc"},
      // A column of 0 is taken as 1: the name field is empty, a counter
      // covers the name's first characters.
      {0, "", "", "X.ZIP", "Desc"},
      {0, "[0]", "", "X.ZIP", "[0]IDesc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl + " / " + c.old_line);
    ExpectNameLine(c);
  }
}

// A long name that reaches the end of the name field stands whole, with one
// blank after it and after the counter text; a shorter one is laid out as
// any name. Its old entry is its line's whole first word, in any letter
// case, and the counter carried from there.
TEST_F(entry, LongNamePrefix) {
  const std::string name = "longfilename2024.zip";  // 20 characters
  const NameCase cases[] = {
      {14, "", "", name, name + " Desc"},
      {14, "[00]", "", name, name + " [00] Desc"},
      {14, "[00]", "LONGFILENAME2024.ZIP [7] old", name, name + " [07] Desc"},
      {14, "[00]", "longfilename2024.zip  [7] old", name, name + " [07] Desc"},
      // 13 characters reach column 13, the end of the default field.
      {14, "", "", "thirteen1.zip", "thirteen1.zip Desc"},
      {14, "[0]", "", "thirteen1.zip", "thirteen1.zip [0] Desc"},
      {21, "", "", name, name + " Desc"},
      {21, "[00]", "", name, name + " [00] Desc"},
      // Room to spare: the usual layout.
      {22, "[00]", "", name, name + " [00] Desc"},
      {30, "", "", name, name + std::string(9, ' ') + "Desc"},
      {30, "[00]", "", name, name + std::string(9, ' ') + "[00] Desc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + c.tmpl + " / " + c.arc);
    ExpectNameLine(c);
  }
}

TEST_F(entry, DescriptionLineRules) {
  struct Case {
    const char* what;
    uint8_t maxlines, length;
    bool delgfx;
    std::string diz, list;
  } cases[] = {
      {"graphics removed", 20, 78, true,
       "Caf\x82 \xB0 test\r\n\xB0\xB0\xB0\xB0\xB0x\r\n",
       N("X.ZIP") + "Caf  test\r\n" + C + "\r\n"},
      {"graphics kept", 20, 78, false, "Caf\x82 \xB0 test\r\n",
       N("X.ZIP") + "Caf\x82 \xB0 test\r\n" + C + "\r\n"},
      {"Maxlines 3", 3, 78, false,
       "line 1\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\n",
       N("X.ZIP") + "line 1\r\n" + C + "line 2\r\n" + C + "line 3\r\n" + C +
           "\r\n"},
      {"Maxlines 0", 0, 78, false, "line 1\r\nline 2\r\n",
       N("X.ZIP") + "line 1\r\n" + C + "\r\n"},
      {"short lines count", 3, 78, false, "first\r\n12345\r\n\r\nline 4\r\n",
       N("X.ZIP") + "first\r\n" + C + "\r\n"},
      {"empty file", 20, 78, false, "", N("X.ZIP") + "\r\n" + C + "\r\n"},
      {"leading empty and blank lines passed over, uncounted", 2, 78, false,
       "\r\n  \r\n\t \r\n first\r\nsecond line\r\nthird line\r\n",
       N("X.ZIP") + " first\r\n" + C + "second line\r\n" + C + "\r\n"},
      {"... judged after the graphics are removed", 20, 78, true,
       "\xB0\xB1\xB2\r\n \xDB \r\nfirst\r\n",
       N("X.ZIP") + "first\r\n" + C + "\r\n"},
      {"... which leave no empty line inside", 20, 78, false,
       "\r\nfirst\r\n\r\nsecond line\r\n",
       N("X.ZIP") + "first\r\n" + C + "second line\r\n" + C + "\r\n"},
      {"only blank lines", 20, 78, false, "\r\n \r\n\t\r\n",
       N("X.ZIP") + "\r\n" + C + "\r\n"},
      {"blanks kept", 20, 78, false, "  a b  \r\n   six  \r\n",
       N("X.ZIP") + "  a b  \r\n" + C + "   six  \r\n" + C + "\r\n"},
      // Tabs become blanks up to the next multiple of 8 from the line's own
      // start, before the cut; the five-character rule counts the tab.
      {"tabs at several columns", 20, 78, false,
       "\ta\tbc\r\nabcdefg\th\r\nabcdefgh\ti\r\n\t\t\r\n1234\t\r\n",
       N("X.ZIP") + "        a       bc\r\n" + C + "abcdefg h\r\n" + C +
           "abcdefgh        i\r\n" + C + "\r\n"},
      {"tabs expanded before the cut", 20, 20, false, "a\tb\r\n123\t4567\r\n",
       N("X.ZIP") + "a      \r\n" + C + "123   \r\n" + C + "\r\n"},
      {"cut to lineLength", 20, 20, false,
       "123456789012345\r\nabcdefghijklmnop\r\n",
       N("X.ZIP") + "1234567\r\n" + C + "abcdef\r\n" + C + "\r\n"},
      {"last line without CR LF", 20, 78, false, "one\r\nsecond line",
       N("X.ZIP") + "one\r\n" + C + "second line\r\n" + C + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DizCFG::Maxlines = c.maxlines;
    DizCFG::lineLength = c.length;
    DizCFG::DELGfx = c.delgfx;
    List("");
    Diz(c.diz);
    Add("X.ZIP");
    EXPECT_EQ(List(), c.list);
  }
}

TEST_F(entry, LongDescriptionLinesAreCutListLinesCarriedWhole) {
  DizCFG::lineLength = 255;
  DizCFG::FirstCol = 1;
  DizCFG::NextCols = 1;
  DizCFG::PreDesc = "|";
  Diz(std::string(255, 'a') + std::string(45, 'b') + "\r\nnext line\r\n");
  List(std::string(300, 'L') + "\r\n");
  Add("X.ZIP");
  EXPECT_EQ(List(), std::string(300, 'L') + "\r\n" + std::string(255, 'a') +
                        "\r\n|next line\r\n|\r\n");
}

TEST_F(entry, ClosingLineWithStatisticsIsNotCut) {
  DizCFG::lineLength = 20;
  DizCFG::AddArcInfo = true;
  Tulvek::ArcLength = "   1234";
  Tulvek::ArcNrFiles = "  12";
  Tulvek::ArcRatio = "61.3%";
  Diz("A long first line of text\r\n");
  Add("X.ZIP");
  EXPECT_EQ(List(), N("X.ZIP") + "A long \r\n" + C +
                        "Len:   1234 #Files:  12 Ratio:61.3%\r\n");
}

TEST_F(entry, NextColsOfZeroActsAsOne) {
  DizCFG::NextCols = 0;
  DizCFG::PreDesc = ">";
  Diz("first\r\nsecond line\r\n");
  Add("X.ZIP");
  EXPECT_EQ(List(), N("X.ZIP") + "first\r\n>second line\r\n>\r\n");
}

TEST_F(entry, AddToTopPutsTheLastArchiveFirst) {
  DizCFG::AddToTop = true;
  List("; header line\r\n");
  Diz("About A\r\n");
  Add("A.ZIP");
  Diz("About B\r\n");
  Add("B.ZIP");
  EXPECT_EQ(List(), N("B.ZIP") + "About B\r\n" + C + "\r\n" + N("A.ZIP") +
                        "About A\r\n" + C + "\r\n; header line\r\n");
}

TEST_F(entry, MissingDescriptionFile) {
  // Listed: the old entry stays and the list is not touched at all.
  const std::string old =
      "X.ZIP        [5] old\r\n              old 2\r\nY.ZIP  y";
  List(old);
  Add("X.ZIP");
  EXPECT_EQ(List(), old);
  // Not listed: nothing is written for the archive.
  Add("Z.ZIP");
  EXPECT_EQ(List(),
            "X.ZIP        [5] old\r\n              old 2\r\nY.ZIP  y\r\n");
}

}  // namespace
