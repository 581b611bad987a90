/*
 * Drives the entry writer against a real list file in a scratch directory and checks the bytes
 * left on disk. Each test walks a table of cases: it writes the old list and, where the case has
 * one, a description file, calls Add, and reads the list back. Add ends in ForgetList, so an entry
 * reaches the disk at once and the next case starts from the file, not from memory. Settings and
 * Dval outlive a case, as SetUp runs once per test, so each loop sets again what it varies.
 */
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

class entrytext : public ListArea {};

// Add names no description file here, so a listed archive keeps its entry; the lookup has filled
// Dval by then, which is what makes the counter visible.
TEST_F(entrytext, CounterCarriedFromTheOldNameLine) {
  struct Case {
    // The digits must touch the closing bracket: "[1x05]" yields the run "05", which loses its
    // zero and gives "5", while "[5 ]" gives nothing. The line's last character is never taken, so
    // "[12" at the line's end gives "1".
    std::string line, dval;
  } cases[] = {
      {"X.ZIP [12] text", "12"},
      {"X.ZIP [007] text", "7"},
      {"X.ZIP [0] text", ""},
      {"X.ZIP [ 5] text", "5"},
      {"X.ZIP [5 ] text", ""},
      {"X.ZIP [12x] text", ""},
      {"X.ZIP [1x05] text", "5"},
      {"X.ZIP [+5] text", "5"},
      {"X.ZIP [12", "1"},
      {"X.ZIP [12]", "12"},
      {"X.ZIP  Tool [rev 2]", "2"},
      {"X.ZIP  no counter", ""},
      {"X.ZIP [", ""},
      {"X.ZIP [32767] top", "32767"},
      {"X.ZIP [32768] above", "32768"},
      {"X.ZIP [0099999] above", "99999"},
      {"X.ZIP [123456789] above", "123456789"},
      // Beyond what Dval holds: its last 79 digits.
      {"X.ZIP [8" + std::string(79, '1') + "] huge", std::string(79, '1')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A leftover value shows that the lookup clears Dval even when the line has no counter.
    Tulvek::Dval = "junk";
    List(c.line + "\r\n");
    Add("X.ZIP", "");
    EXPECT_EQ(Tulvek::Dval, c.dval);
    EXPECT_EQ(List(), c.line + "\r\n");  // kept: no description file
  }
}

TEST_F(entrytext, OldEntryExtent) {
  struct Case {
    const char* what;
    // The new entry's closing line is nextcols - 1 blanks and then the wrap character: 14 with a
    // blank makes the 14 blanks of C, 9 makes nine, and 1 with "|" leaves the bar alone.
    uint8_t nextcols;
    char wrap;
    std::string old, arc, rebuilt;
  } cases[] = {
      {"letter case aside the same name, written as the file has it", 14, ' ',
       "suputil.zip  old\r\n", "SUPUTIL.ZIP",
       N("SUPUTIL.ZIP") + "new\r\n" + C + "\r\n"},
      {"DOC does not take DOC.ZIP", 14, ' ', "DOC.ZIP      old\r\n", "DOC",
       "DOC.ZIP      old\r\n" + N("DOC") + "new\r\n" + C + "\r\n"},
      {"FOO.ZIP does not take FOO.ZIPX", 14, ' ', "FOO.ZIPX     old\r\n",
       "FOO.ZIP",
       "FOO.ZIPX     old\r\n" + N("FOO.ZIP") + "new\r\n" + C + "\r\n"},
      {"second entry stays", 14, ' ',
       "X.ZIP        one\r\n              cont\r\nX.ZIP        two\r\n",
       "X.ZIP", N("X.ZIP") + "new\r\n" + C + "\r\nX.ZIP        two\r\n"},
      {"an empty line, a separator and a line without a full stop stay", 14,
       ' ',
       "X.ZIP        one\r\n\r\n-----------\r\nREADME       no dot\r\n"
       "Y.ZIP        why\r\n",
       "X.ZIP",
       N("X.ZIP") + "new\r\n" + C +
           "\r\n\r\n-----------\r\nREADME       no dot\r\n"
           "Y.ZIP        why\r\n"},
      {"a full stop early in a continuation is the entry's", 9, ' ',
       "X.ZIP    one\r\n     1.0 release\r\n        more\r\nY.ZIP    why\r\n",
       "X.ZIP",
       N("X.ZIP") + "new\r\n" + std::string(9, ' ') + "\r\nY.ZIP    why\r\n"},
      {"blank and tab continuations go, a header after them stays", 14, ' ',
       "X.ZIP        one\r\n   two\r\n\tthree\r\n \r\n--- Games ---\r\n"
       "   orphan\r\n",
       "X.ZIP",
       N("X.ZIP") + "new\r\n" + C + "\r\n--- Games ---\r\n   orphan\r\n"},
      {"the wrap character in column 1 continues with NEXTCOLLUMNS 1", 1, '|',
       "X.ZIP        one\r\n|two\r\n|\r\n; comment\r\n", "X.ZIP",
       N("X.ZIP") + "new\r\n|\r\n; comment\r\n"},
      {"... and ends the entry with other columns", 14, '|',
       "X.ZIP        one\r\n|two\r\n", "X.ZIP",
       N("X.ZIP") + "new\r\n" + std::string(13, ' ') + "|\r\n|two\r\n"},
      {"entry at the end", 14, ' ',
       "A.ZIP        a\r\nX.ZIP        old\r\n   tail\r\n", "X.ZIP",
       "A.ZIP        a\r\n" + N("X.ZIP") + "new\r\n" + C + "\r\n"},
      {"empty list", 14, ' ', "", "X.ZIP", N("X.ZIP") + "new\r\n" + C + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DizCFG::NextCols = c.nextcols;
    DizCFG::PreDesc = std::string(1, c.wrap);
    List(c.old);
    // Written anew for each case, because the writer deletes the description file once it has read
    // it.
    Diz("new\r\n");
    Add(c.arc);
    EXPECT_EQ(List(), c.rebuilt);
  }
}

// A listed archive is replaced only when it brings a description and Onlynewer is off; an unlisted
// one is added whatever the settings.
TEST_F(entrytext, KeepDecision) {
  // Kept cases compare the whole file, so even the Ctrl-Z at the end has to survive.
  const std::string old = "X.ZIP        [5] old\r\n              old 2\r\n\x1a";
  struct Case {
    bool onlynewer, diz, listed, kept;
  } cases[] = {
      {false, true, true, false},  {false, false, true, true},
      {true, true, true, true},    {true, false, true, true},
      {false, true, false, false}, {true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.onlynewer << c.diz << c.listed);
    DizCFG::Onlynewer = c.onlynewer;
    DizCFG::DLCstring = "[00]";
    std::string list = c.listed ? old : "Y.ZIP        other\r\n";
    List(list);
    if (c.diz) Diz("new\r\n");
    Add("X.ZIP", c.diz ? "FILE_ID.DIZ" : "");
    if (c.kept) {
      EXPECT_EQ(List(), list);
    } else {
      EXPECT_NE(List(), list);
      // The old counter 5 goes right-aligned between the template's brackets, giving "[05]"; an
      // unlisted archive has no digits and leaves "[00]". One blank follows the counter, and Nodiz
      // begins with another, hence the two before "File imported".
      std::string entry = N("X.ZIP") + (c.listed ? "[05]" : "[00]") +
                          (c.diz ? " new\r\n" : "  File imported");
      EXPECT_NE(List().find(entry), std::string::npos) << List();
    }
  }
}

// An entry that comes out as the list holds it (its lines as far as they
// continue it) counts as unchanged and leaves the list as it is, unwritten;
// with AddToTop it still goes first.
TEST_F(entrytext, AnEntryTheListAlreadyHoldsIsUnchanged) {
  // Exactly what the writer makes of "same": the name line and the blank closing line, which is
  // written even without statistics.
  const std::string x = N("X.ZIP") + "same\r\n" + C + "\r\n";
  const std::string y = "Y.ZIP        y\r\n";
  using Tulvek::Outcome;
  struct Case {
    const char* what;
    bool top;
    std::string old, diz, list;
    // Tells whether the entry's text changed, not its place: "put first" moves the entry and still
    // expects Unchanged.
    Outcome outcome;
  } cases[] = {
      {"the same, a footer after it", false, y + x + "; footer\r\n", "same\r\n",
       y + x + "; footer\r\n", Outcome::Unchanged},
      {"another description", false, y + x, "other\r\n",
       y + N("X.ZIP") + "other\r\n" + C + "\r\n", Outcome::Replaced},
      {"a continuation more", false, y + x + "   more\r\n", "same\r\n", y + x,
       Outcome::Replaced},
      {"first already", true, x + y, "same\r\n", x + y, Outcome::Unchanged},
      {"put first", true, y + x, "same\r\n", x + y, Outcome::Unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DizCFG::AddToTop = c.top;
    List(c.old);
    struct stat before {};
    ASSERT_EQ(stat((dir_ / "FILES.BBS").c_str(), &before), 0);
    Diz(c.diz);
    Add("X.ZIP");
    EXPECT_EQ(Tulvek::outcome, c.outcome);
    EXPECT_EQ(List(), c.list);
    struct stat after {};
    ASSERT_EQ(stat((dir_ / "FILES.BBS").c_str(), &after), 0);
    // A checkpoint puts a new file in the list's place while the old one still exists, so a
    // changed inode shows a write. The list must be written exactly when its bytes were to change.
    EXPECT_EQ(after.st_ino == before.st_ino, c.list == c.old);
  }
}

}  // namespace
