/*
 * Runs the batch walk over small scratch areas and checks its exit code, its output or the list it
 * leaves. Each test sets the static settings and writes its files first, then calls Walk(), whose
 * child starts from them. The cases are a list sharing its backup's name, a backup that cannot be
 * made, and files passed over by pattern or age.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/tulvek.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

using testsupport::Exists;
using testsupport::InChild;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

// The walk run in a child inside a scratch file area, default settings.
class runctl : public testing::Test {
 protected:
  void SetUp() override { Defaults(); }
  void TearDown() override { Defaults(); }
  static void Defaults() {
    DizCFG::Fbbspath = "";
    DizCFG::Workpath = "";
    DizCFG::Fbbsname = "FILES.BBS";
    DizCFG::FindArc = "*.*";
    DizCFG::Onlynewer = DizCFG::Touchfile = false;
    DizCFG::NumOfBad = 0;
    DizCFG::Idays = 0;
    Tulvek::gday = 0;
    DizFiles::logname = "";
  }
  std::string At(const std::string& name) const { return dir_ / name; }
  Result Walk() {
    std::string d = dir_.path();
    return InChild([d] {
      // Fbbspath and Workpath are empty, so the list, its backup and T are all relative to this
      // directory; 99 tells a failed chdir from the expected 0 and 103.
      if (chdir(d.c_str()) != 0) _exit(99);
      Tulvek::Process();
      rt::FlushAll();
    });
  }
  TempDir dir_;
};

TEST_F(runctl, ListNamedLikeTheBackupIsLeftWhole) {
  DizCFG::Fbbsname = "FILES.BAK";
  DizCFG::FindArc = "NONE.*";
  WriteFile(At("files.bak"), "A.TXT        a\r\n");
  Result r = Walk();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(At("files.bak")), "A.TXT        a\r\n");
}

TEST_F(runctl, AFailedBackupStopsTheRunWithTheListUntouched) {
  // FILES.BAK cannot be created (closing the backup that never opened is
  // code 103): the list is not replaced without it. A run that replaces
  // nothing makes no backup.
  const std::string stop =
      " Now\\.\\.\\.processing\\.\\.\\. A\\.TXT\r\n"
      "Runtime error 103 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n";
  struct Case {
    const char* what;
    const char* mask;
    bool onlynewer;
    int exit_code;
    std::string out;  // as a pattern
  } cases[] = {
      {"nothing replaced", "NONE.*", false, 0, ""},
      {"at the first replace", "A.TXT", false, 103, stop},
      {"after the listed test", "A.TXT", true, 103, stop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory holds the backup's name; in later rounds it already exists and mkdir's failure
    // is harmless.
    mkdir(At("FILES.BAK").c_str(), 0755);
    WriteFile(At("FILES.BBS"), "B.TXT        b\r\n");
    WriteFile(At("A.TXT"), "a");
    // A stopped round may leave T behind, so each one starts without it.
    rmdir(At("T").c_str());
    DizCFG::FindArc = c.mask;
    DizCFG::Onlynewer = c.onlynewer;
    Result r = Walk();
    EXPECT_EQ(r.exit_code, c.exit_code);
    // The whole output must match, so the empty pattern demands silence.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
    EXPECT_EQ(ReadFile(At("FILES.BBS")), "B.TXT        b\r\n");
  }
}

TEST_F(runctl, NeverProcessPatternsAndAge) {
  for (const char* n : {"A.TXT", "B.ZIP", "C.ARJ", "OLD.TXT", "NEW.TXT"})
    WriteFile(At(n), n);
  DizCFG::NumOfBad = 2;
  DizCFG::BadFiles[0] = "*.ZIP";
  DizCFG::BadFiles[1] = "C.*";
  // The age limit at 1 March 1995: the entry of that day is processed.
  DizCFG::Idays = 1;
  Tulvek::gday = Tulvek::DayNumber(1995, 3, 1);
  // In UTC this is 28 February, day 95*365 + 2*30 + 28 = 34763 against 34766 for gday, before any
  // 16-bit wrapping: three days apart, with Idays at 1.
  struct timespec old[2] = {{794000000, 0}, {794000000, 0}};  // Feb 1995
  for (const char* n : {"A.TXT", "OLD.TXT"})
    utimensat(AT_FDCWD, At(n).c_str(), old, 0);
  Result r = Walk();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, " Now...processing... NEW.TXT\r\n");
}

}  // namespace
