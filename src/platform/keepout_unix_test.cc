#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/keepout.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

class KeepOutTest : public testing::Test {
 protected:
  void TearDown() override { dos::keepout::Clear(); }
  std::vector<std::string> Names() {
    std::vector<std::string> r;
    for (dos::FindFirst(d_.path() + "/*.*", 0, sr_); dos::DosError == 0;
         dos::FindNext(sr_))
      r.push_back(sr_.Name);
    return r;
  }
  TempDir d_;
  dos::SearchRec sr_;
};

// The kept files go by device and inode: their other names go with them,
// and nothing is said about any of them (not even about a name too long
// for the search record).
TEST_F(KeepOutTest, KeptFilesAreNoEntriesUnderAnyName) {
  for (const char* n : {"files.bbs", "A.ZIP", "tulvek-import.log", "Z.ZIP"})
    WriteFile(d_ / n, n);
  ASSERT_EQ(link((d_ / "files.bbs").c_str(), (d_ / "HARD.BBS").c_str()), 0);
  ASSERT_EQ(symlink("files.bbs", (d_ / "SOFT.BBS").c_str()), 0);
  dos::KeepOut(d_.path() + "\\FILES.BBS");  // another letter case
  dos::KeepOut(d_ / "tulvek-import.log");
  dos::KeepOut(d_ / "NONE.CFG");  // not there: nothing is kept out
  testing::internal::CaptureStderr();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.ZIP", "Z.ZIP"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A file kept out after the first step is still passed over at its turn.
TEST_F(KeepOutTest, LaterKeptFileIsPassedOverAtItsTurn) {
  WriteFile(d_ / "A.ZIP", "");
  WriteFile(d_ / "B.LOG", "");
  dos::FindFirst(d_.path() + "/*.*", 0, sr_);
  ASSERT_EQ(sr_.Name, "A.ZIP");
  dos::KeepOut(d_ / "B.LOG");
  dos::FindNext(sr_);
  EXPECT_EQ(dos::DosError, dos::kNoMoreFiles);
}

}  // namespace
