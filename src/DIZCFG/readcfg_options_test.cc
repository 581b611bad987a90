// The command line's options put over what the file says: --prune over
// PRUNE, the state's keys and --state over STATEFILE.

#include <gtest/gtest.h>

#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/readcfg_test.h"
#include "DIZCFG/settings_snapshot.h"
#include "support/harness.h"

namespace DizCFG {
namespace {

using cfgtest::ReadCfgTest;
using testsupport::WriteFile;

// The command line's --prune options over PRUNE: --prune alone keeps the
// file's ALL or SHOW, the others say what they say.
TEST_F(ReadCfgTest, PruneOptionsOverTheFile) {
  struct Row {
    PruneMode file, asked, result;
  };
  using M = PruneMode;
  const Row rows[] = {
      {M::Off, M::On, M::On},     {M::All, M::On, M::All},
      {M::Show, M::On, M::Show},  {M::All, M::Show, M::Show},
      {M::Show, M::All, M::All},  {M::All, M::Off, M::Off},
      {M::Off, M::Show, M::Show},
  };
  for (const Row& r : rows) {
    Prune = r.file;
    PruneGiven = true;
    PruneAsked = r.asked;
    ApplyOptions();
    EXPECT_EQ(Prune, r.result) << int(r.file) << " " << int(r.asked);
  }
  PruneGiven = false;
  Prune = M::All;
  ApplyOptions();
  EXPECT_EQ(Prune, M::All);
}

// The keys of the state's two uses, and the options of the command line
// put over them.
TEST_F(ReadCfgTest, StateKeysAndTheirOptions) {
  struct Case {
    const char* text;
    int changed_opt, dupes_opt;
    bool changed;
    Dupes dupes;
    const char* note;  // "" for none
  } cases[] = {
      {"ONLYCHANGED\r\n", -1, -1, true, Dupes::Off, ""},
      {"ONLYCHANGED\r\n", 0, -1, false, Dupes::Off, ""},
      {"", 1, -1, true, Dupes::Off, ""},
      {"DUPES\r\n", -1, -1, false, Dupes::On, ""},
      {"DUPES = noentry\r\nDUPES\r\n", -1, -1, false, Dupes::NoEntry, ""},
      {"DUPES = NOENTRY\r\n", -1, 1, false, Dupes::NoEntry, ""},
      {"DUPES = NOENTRY\r\n", -1, 0, false, Dupes::Off, ""},
      {"DUPES\r\n", -1, 2, false, Dupes::NoEntry, ""},
      {"DUPES = ALL\r\n", -1, -1, false, Dupes::Off,
       "TULVEK.CFG:1: DUPES: \"ALL\" is not NOENTRY; line ignored"},
      {"ONLYCHANGED = YES\r\n", -1, -1, false, Dupes::Off,
       "ONLYCHANGED: a switch stands alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsSnapshot fresh;
    ChangedOption = c.changed_opt;
    DupesOption = c.dupes_opt;
    WriteFile(dir_ / "TULVEK.CFG", c.text);
    CfgFile = dir_ / "TULVEK.CFG";
    testing::internal::CaptureStderr();
    ReadCfg();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(OnlyChanged, c.changed);
    EXPECT_EQ(FindDupes, c.dupes);
    if (*c.note)
      EXPECT_NE(err.find(c.note), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
    fresh.Restore();
  }
  ChangedOption = DupesOption = -1;
  CfgFile.clear();
}

// STATEFILE is a host path: kept as written, blanks and letter case too;
// --state goes over it.
TEST_F(ReadCfgTest, StateFileKeepsItsLetters) {
  Cfg("STATEFILE = /srv/Board State/tulvek.db\r\n");
  EXPECT_EQ(StateFile, "/srv/Board State/tulvek.db");
  StateOption = "/elsewhere/s.db";
  WriteFile(dir_ / "TULVEK.CFG", "STATEFILE = /srv/s.db\r\n");
  CfgFile = dir_ / "TULVEK.CFG";
  ReadCfg();
  EXPECT_EQ(StateFile, "/elsewhere/s.db");
  StateOption.clear();
  CfgFile.clear();
}

}  // namespace
}  // namespace DizCFG
