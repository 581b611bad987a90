// What the services look up once and then trust while a look finds it
// unchanged: the current directory and the directories changed into, the
// files found to open for update, the entries of a search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The host's own answer; for a relative path once the host stands where the
// run does (a change of directory is made when something needs it).
ino_t InodeOf(const std::string& path) {
  if (path[0] != '/' && dos::HostInCurrentDir() != 0) return 0;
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
  // Renamed away: not entered where it went. The change is made once
  // something needs it, and fails then, as every call that needs it does
  // until the next change.
  ASSERT_EQ(rename((d_ / "Sub").c_str(), (d_ / "gone").c_str()), 0);
  WriteFile(d_ / "gone/IN.TXT", "x");
  ASSERT_EQ(dos::ChDir("SUB"), 0);
  EXPECT_EQ(dos::HostInCurrentDir(), dos::kPathNotFound);
  EXPECT_FALSE(dos::IsRegularFile("IN.TXT"));
  EXPECT_NE(dos::Erase("IN.TXT"), 0);
  EXPECT_TRUE(fs::exists(d_ / "gone/IN.TXT"));
  ASSERT_EQ(dos::ChDir(real), 0);
  EXPECT_EQ(dos::GetDir(), real);
  EXPECT_EQ(InodeOf("."), InodeOf(real));
  // Another directory of that name: that one is entered.
  mkdir((d_ / "SUB").c_str(), 0755);
  ASSERT_EQ(dos::ChDir("SUB"), 0);
  EXPECT_EQ(InodeOf("."), InodeOf(real + "/SUB"));
  EXPECT_EQ(dos::GetDir(), real + "/SUB");
}

// The host's own current directory, asked without a word to the platform.
ino_t HostsOwn() {
  struct stat st {};
  return stat(".", &st) == 0 ? st.st_ino : 0;
}

// A change into a kept directory named from the current one waits until
// something needs the host there; a change back before that costs nothing,
// and what was looked up in a directory holds when the run comes back.
TEST_F(CurrentDir, AChangeIsMadeWhenTheHostNeedsIt) {
  const std::string real = fs::canonical(d_.path());
  mkdir((d_ / "Sub").c_str(), 0755);
  WriteFile(d_ / "Sub/IN.TXT", "x");
  ASSERT_EQ(dos::ChDir("SUB"), 0);  // looked up: kept from now on
  ASSERT_EQ(dos::ChDir(real), 0);
  const uint64_t here = dos::DirGeneration();

  // Recorded and undone: the host never moved, nothing looked up is lost.
  ASSERT_EQ(dos::ChDir("SUB"), 0);
  EXPECT_EQ(dos::GetDir(), real + "/Sub");
  uint64_t dev = 0, ino = 0;
  ASSERT_TRUE(dos::CurrentDirId(dev, ino));
  EXPECT_EQ(ino, InodeOf(real + "/Sub"));
  EXPECT_NE(dos::DirGeneration(), here);
  EXPECT_EQ(HostsOwn(), InodeOf(real));
  ASSERT_EQ(dos::ChDir(real), 0);
  EXPECT_EQ(dos::DirGeneration(), here);
  EXPECT_EQ(HostsOwn(), InodeOf(real));

  // Every road by which the host acts where the run stands takes it there
  // first: a relative path, a search of the current directory, a child.
  const std::string pwd = d_ / "pwd.sh", out = d_ / "pwd.out";
  WriteFile(pwd, "#!/bin/sh\npwd -P > \"$1\"\n");
  chmod(pwd.c_str(), 0755);
  const std::vector<std::function<bool()>> needs = {
      [] { return dos::IsRegularFile("IN.TXT"); },
      [] {
        dos::SearchRec sr;
        dos::FindFirst("*.TXT", dos::AnyFile, sr);
        return dos::DosError == 0 && sr.Name == "IN.TXT";
      },
      [&] {
        dos::Exec(pwd, out);
        return dos::DosError == 0 &&
               testsupport::ReadFile(out) == real + "/Sub\n";
      },
  };
  for (std::size_t n = 0; n < needs.size(); ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(dos::ChDir("SUB"), 0);
    EXPECT_EQ(HostsOwn(), InodeOf(real));
    EXPECT_TRUE(needs[n]());
    EXPECT_EQ(HostsOwn(), InodeOf(real + "/Sub"));
    // Really back, by the whole path: its generation again.
    ASSERT_EQ(dos::ChDir(real), 0);
    EXPECT_EQ(HostsOwn(), InodeOf(real));
    EXPECT_EQ(dos::DirGeneration(), here);
  }

  // Swapped for a link meanwhile: never followed, the failure the
  // change's.
  ASSERT_EQ(dos::ChDir("SUB"), 0);
  TempDir elsewhere;
  WriteFile(elsewhere / "IN.TXT", "y");
  ASSERT_EQ(rename((d_ / "Sub").c_str(), (d_ / "moved").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (d_ / "Sub").c_str()), 0);
  EXPECT_NE(dos::Erase("IN.TXT"), 0);
  EXPECT_TRUE(fs::exists(elsewhere / "IN.TXT"));
  EXPECT_EQ(dos::LastFailure().reason, std::strerror(ELOOP));
  EXPECT_EQ(HostsOwn(), InodeOf(real));
  ASSERT_EQ(dos::ChDir(real), 0);
  EXPECT_TRUE(dos::IsRegularFile("moved/IN.TXT"));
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
