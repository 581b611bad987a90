// What the services look up once and then trust while a look finds it
// unchanged: the current directory and the directories changed into, the
// files found to open for update, the entries of a search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The test's own directory is put back however a test ends.
class CurrentDir : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dos::ChDir(d_.path()), 0); }
  void TearDown() override { (void)dos::ChDir(start_); }
  std::string start_ = fs::current_path();
  TempDir d_;
};

TEST_F(CurrentDir, KeptAsItChangesAndHeldDirectoriesLookedAtAgain) {
  const std::string real = fs::canonical(d_.path());
  mkdir((d_ / "Sub").c_str(), 0755);
  EXPECT_EQ(dos::GetDir(), real);
  for (int round = 0; round < 2; ++round) {  // the second time held
    SCOPED_TRACE(round);
    ASSERT_EQ(dos::ChDir("SUB"), 0);  // any letter case
    EXPECT_EQ(dos::GetDir(), real + "/Sub");
    EXPECT_EQ(InodeOf("."), InodeOf(real + "/Sub"));
    ASSERT_EQ(dos::ChDir(real), 0);
    EXPECT_EQ(dos::GetDir(), real);
    EXPECT_EQ(InodeOf("."), InodeOf(real));
  }
  // Renamed away: not entered where it went.
  ASSERT_EQ(rename((d_ / "Sub").c_str(), (d_ / "gone").c_str()), 0);
  EXPECT_EQ(dos::ChDir("SUB"), dos::kPathNotFound);
  EXPECT_EQ(dos::GetDir(), real);
  EXPECT_EQ(InodeOf("."), InodeOf(real));
  // Another directory of that name: that one is entered.
  mkdir((d_ / "SUB").c_str(), 0755);
  ASSERT_EQ(dos::ChDir("SUB"), 0);
  EXPECT_EQ(InodeOf("."), InodeOf(real + "/SUB"));
  EXPECT_EQ(dos::GetDir(), real + "/SUB");
}

// A forked helper (the worker) changes directories itself: what it asks
// for is the host's answer, never the one its parent kept.
TEST_F(CurrentDir, AForkedHelperAsksTheHost) {
  const std::string real = fs::canonical(d_.path());
  mkdir((d_ / "a").c_str(), 0755);
  mkdir((d_ / "b").c_str(), 0755);
  ASSERT_EQ(dos::ChDir("a"), 0);
  ASSERT_EQ(dos::ChDir(real), 0);
  testsupport::Result r = testsupport::InChild([&] {
    for (const char* sub : {"a", "b"}) {
      if (::chdir((real + "/" + sub).c_str()) != 0) _exit(2);
      std::printf("%s\n", dos::GetDir().c_str());
    }
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, real + "/a\n" + real + "/b\n");
  EXPECT_EQ(dos::GetDir(), real);
}

// The same answers as opening the file, whatever happens to it between two
// questions: each step changes the file, then asks.
TEST(OpensForUpdate, AnswersAsAnOpenWouldAfterEveryChange) {
  TempDir d;
  const std::string f = d / "LIST", other = d / "other", ro = d / "ro";
  WriteFile(other, "y");
  WriteFile(ro, "z");
  chmod(ro.c_str(), 0444);
  auto replace = [&] { fs::remove_all(f); };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool opens;
  } steps[] = {
      {"missing", [] {}, false},
      {"a plain file", [&] { WriteFile(f, "x"); }, true},
      {"asked again", [] {}, true},
      {"made read-only", [&] { chmod(f.c_str(), 0444); }, false},
      {"writable again", [&] { chmod(f.c_str(), 0644); }, true},
      {"replaced by a FIFO",
       [&] {
         replace();
         mkfifo(f.c_str(), 0644);
       },
       false},
      {"replaced by a directory",
       [&] {
         replace();
         mkdir(f.c_str(), 0755);
       },
       false},
      {"removed", replace, false},
      {"another file", [&] { WriteFile(f, "new"); }, true},
      {"a link to a read-only file",
       [&] {
         replace();
         fs::create_symlink(ro, f);
       },
       false},
      {"a link to a writable file",
       [&] {
         replace();
         fs::create_symlink(other, f);
       },
       true},
      {"a link to nothing", [&] { fs::remove(other); }, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    EXPECT_EQ(dos::OpensForUpdate(f), s.opens);
    EXPECT_EQ(dos::OpensForUpdate(d.path() + "\\list"), s.opens);  // any case
  }
  EXPECT_FALSE(dos::OpensForUpdate(""));
  EXPECT_FALSE(dos::OpensForUpdate(d.path()));
}

// A file the user may not write, though its owner may: asked by a user
// who is neither owner nor root.
TEST(OpensForUpdate, AFileOfAnotherUserDoesNotOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir d;
  WriteFile(d / "f", "x");
  chmod(d.path().c_str(), 0755);
  ASSERT_TRUE(dos::OpensForUpdate(d / "f"));  // for root
  testsupport::Result r = testsupport::InChild([&] {
    if (setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(2);
    std::printf("%d", dos::OpensForUpdate(d / "f") ? 1 : 0);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0");
}

// The run's own files are no entries, also where the search does not look
// at every entry: among twins that differ in letter case, and under names
// that would otherwise get a note.
TEST(Search, TheRunsOwnFilesAreLeftOutWithoutALook) {
  TempDir d;
  for (const char* n : {"FILES.BBS", "files.bbs", "TWIN.BBS", "twin.bbs",
                        "a-very-long-name.bbs", "own-long-name.bbs"})
    WriteFile(d / n, n);
  testsupport::Result r = testsupport::InChild([&] {
    dup2(1, 2);
    dos::KeepOut(d / "FILES.BBS");
    dos::KeepOut(d / "own-long-name.bbs");
    dos::SearchRec sr;
    for (dos::FindFirst(d / "*.BBS", 0, sr); dos::DosError == 0;
         dos::FindNext(sr))
      std::printf("%s\n", sr.Name.c_str());
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "tulvek: warning: a-very-long-name.bbs: name longer than 12 "
            "characters, passed over; so are all such names, with no further "
            "note (LONGNAMES in TULVEK.CFG offers them)\n"
            "tulvek: warning: twin.bbs: differs from TWIN.BBS only in letter "
            "case, passed over\n"
            "files.bbs\n"
            "TWIN.BBS\n");
}

}  // namespace
