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

using namespace listtest;
using testsupport::Exists;
using testsupport::InChild;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class entrytext : public ListArea {};

TEST_F(entrytext, CounterCarriedFromTheOldNameLine) {
  struct Case {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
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
    uint8_t nextcols;
    std::string old, arc, rebuilt;
  } cases[] = {
      {"letter case aside the same name, written as the file has it", 14,
       "suputil.zip  old\r\n", "SUPUTIL.ZIP",
       N("SUPUTIL.ZIP") + "new\r\n" + C + "\r\n"},
      {"DOC does not take DOC.ZIP", 14, "DOC.ZIP      old\r\n", "DOC",
       "DOC.ZIP      old\r\n" + N("DOC") + "new\r\n" + C + "\r\n"},
      {"FOO.ZIP does not take FOO.ZIPX", 14, "FOO.ZIPX     old\r\n", "FOO.ZIP",
       "FOO.ZIPX     old\r\n" + N("FOO.ZIP") + "new\r\n" + C + "\r\n"},
      {"second entry stays", 14,
       "X.ZIP        one\r\n              cont\r\nX.ZIP        two\r\n",
       "X.ZIP", N("X.ZIP") + "new\r\n" + C + "\r\nX.ZIP        two\r\n"},
      {"lines without a full stop go with the entry", 14,
       "X.ZIP        one\r\n\r\n-----------\r\nREADME       no dot\r\n"
       "Y.ZIP        why\r\n",
       "X.ZIP", N("X.ZIP") + "new\r\n" + C + "\r\nY.ZIP        why\r\n"},
      {"a full stop early in a continuation ends the entry", 9,
       "X.ZIP    one\r\n     1.0 release\r\n        more\r\nY.ZIP    why\r\n",
       "X.ZIP",
       N("X.ZIP") + "new\r\n" + std::string(9, ' ') +
           "\r\n     1.0 release\r\n        more\r\nY.ZIP    why\r\n"},
      {"entry at the end", 14,
       "A.ZIP        a\r\nX.ZIP        old\r\n   tail\r\n", "X.ZIP",
       "A.ZIP        a\r\n" + N("X.ZIP") + "new\r\n" + C + "\r\n"},
      {"empty list", 14, "", "X.ZIP", N("X.ZIP") + "new\r\n" + C + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DizCFG::NextCols = c.nextcols;
    List(c.old);
    Diz("new\r\n");
    Add(c.arc);
    EXPECT_EQ(List(), c.rebuilt);
  }
}

TEST_F(entrytext, KeepDecision) {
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
      std::string entry = N("X.ZIP") + (c.listed ? "[05]" : "[00]") +
                          (c.diz ? " new\r\n" : "  File imported");
      EXPECT_NE(List().find(entry), std::string::npos) << List();
    }
  }
}

}  // namespace
