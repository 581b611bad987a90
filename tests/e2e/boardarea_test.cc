// A file area as the board's user leaves it, beside a run of root's: a link
// the board put in the place of an area (or of a directory on the way to
// it) is never followed into a directory the board cannot write, and an
// upload named T never stops the run. The board is played by the user
// nobody, who owns the board's directories and plants what it plants
// itself, through setpriv.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

constexpr uid_t kBoard = 65534;  // nobody
const std::vector<std::string> kAsBoard = {"/usr/bin/setpriv", "--reuid=65534",
                                           "--regid=65534", "--clear-groups"};
constexpr time_t kOld = 1000000000;  // 2001: what /T would change

class boardarea : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !Exists("/usr/bin/setpriv"))
      GTEST_SKIP() << "needs root and /usr/bin/setpriv";
    chmod(tmp_.path().c_str(), 0755);
    mkdir(Board().c_str(), 0755);
    ASSERT_EQ(chown(Board().c_str(), kBoard, kBoard), 0);
    AsBoard({"/bin/mkdir", "pub"});
    MakeRawZip(Board() + "/pub/PUB.ZIP", {{"FILE_ID.DIZ", kGoodDiz}});
    // Root's own directory, which the board cannot write.
    mkdir(Vault().c_str(), 0755);
    MakeRawZip(Vault() + "/ROOT.ZIP", {{"FILE_ID.DIZ", kGoodDiz}});
    WriteFile(Vault() + "/SECRET.TXT", "root's\n");
    for (const char* n : {"ROOT.ZIP", "SECRET.TXT"}) {
      struct timeval tv[2] = {{kOld, 0}, {kOld, 0}};
      ASSERT_EQ(utimes((Vault() + "/" + n).c_str(), tv), 0);
    }
    mkdir(Tmp().c_str(), 0755);
    opt_.cwd = tmp_.path();
    opt_.env["TULVEK_TEST_TMPDIR"] = Tmp();
  }
  std::string Board() const { return tmp_ / "board"; }
  std::string Vault() const { return tmp_ / "vault"; }
  std::string Tmp() const { return tmp_ / "tmp"; }
  // A command of the board's user, in its board.
  void AsBoard(std::vector<std::string> argv) {
    argv.insert(argv.begin(), kAsBoard.begin(), kAsBoard.end());
    MustRun(Board(), argv);
  }
  // The vault as root left it: nothing written, nothing stamped.
  void ExpectVaultUntouched() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Vault()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ROOT.ZIP", "SECRET.TXT"}));
    for (const char* n : {"ROOT.ZIP", "SECRET.TXT"})
      EXPECT_EQ(Stat(Vault() + "/" + n).st_mtime, kOld) << n;
  }
  Result Tulvek(std::vector<std::string> args, const Options& o) {
    args.insert(args.begin(), testsupport::Tulvek());
    args.insert(args.end(), {"*.ZIP", "/T"});
    return testsupport::Run(args, o);
  }
  TempDir tmp_;
  Options opt_;
};

std::string Refused(const std::string& link) {
  return "tulvek: " + link +
         ": a symbolic link owned by nobody (65534), neither root nor the "
         "user running tulvek: not followed\n";
}

// The area, or a directory on the way to it, a link to root's directory:
// followed only when root (the runner) made it. A refused area ends with
// code 3 and the note; the next area still runs.
TEST_F(boardarea, AnAreaIsEnteredOnlyThroughTheRunnersOrRootsLinks) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string area;  // from the starting directory
    std::string err;   // "" where the link is followed
  } cases[] = {
      {"the area a link of the board's",
       [&] {
         AsBoard({"/bin/ln", "-s", Vault(), "files"});
       },
       "board/files", Refused("board/files")},
      {"a directory on the way a link of the board's",
       [&] {
         AsBoard({"/bin/ln", "-s", tmp_.path(), "up"});
       },
       "board/up/vault", Refused("board/up")},
      {"an absolute path through a link of the board's",
       [&] {
         AsBoard({"/bin/ln", "-s", Vault(), "files"});
       },
       Board() + "/files", Refused(Board() + "/files")},
      {"the area a link of root's",
       [&] { fs::create_directory_symlink(Vault(), Board() + "/files"); },
       "board/files", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"files", "up"}) fs::remove(Board() + "/" + n);
    for (const char* n : {"FILES.BBS", "FILES.BAK"}) {
      fs::remove(Vault() + "/" + n);
      fs::remove(Board() + "/pub/" + n);
    }
    c.plant();
    Result r = Tulvek({"--area=" + c.area, "--area=board/pub"}, opt_);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(Board() + "/pub/FILES.BBS"), GoodEntry("PUB.ZIP"));
    if (!c.err.empty()) {
      EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
      ExpectVaultUntouched();
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(ReadFile(Vault() + "/FILES.BBS"), GoodEntry("ROOT.ZIP"));
    }
  }
}

// The board's user swaps an area for a link to root's directory while the
// run is in the area before it.
TEST_F(boardarea, AnAreaSwappedForALinkBetweenAreasIsNotEntered) {
  AsBoard({"/bin/mkdir", "files"});
  MakeRawZip(Board() + "/files/FILES.ZIP", {{"FILE_ID.DIZ", kGoodDiz}});
  Options o = opt_;
  for (auto& [k, v] : PauseAt(tmp_.path(), "areas.next")) o.env[k] = v;
  std::vector<std::string> args = {testsupport::Tulvek(), "--area=board/pub",
                                   "--area=board/files", "*.ZIP", "/T"};
  Background run(args, o);
  ASSERT_TRUE(Reached(tmp_.path(), "areas.next"));
  AsBoard({"/bin/mv", "files", "files.old"});
  AsBoard({"/bin/ln", "-s", Vault(), "files"});
  Release(tmp_.path(), "areas.next");
  Result r = run.Wait();
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(r.err, Refused("board/files"));
  EXPECT_EQ(ReadFile(Board() + "/pub/FILES.BBS"), GoodEntry("PUB.ZIP"));
  EXPECT_FALSE(Exists(Board() + "/files.old/FILES.BBS"));
  ExpectVaultUntouched();
}

// What the board's user can leave where the run makes T. Anything but a
// directory stays as it is, with a note, and the run works in a private
// directory of its own, gone at its end; a T directory holding what no run
// leaves stops the run as ever.
TEST_F(boardarea, AnUploadNamedTIsLeftAloneAndTheRunGoesOn) {
  const std::string pub = Board() + "/pub";
  mkdir((tmp_ / "elsewhere").c_str(), 0755);
  ASSERT_EQ(chown((tmp_ / "elsewhere").c_str(), kBoard, kBoard), 0);
  struct Case {
    const char* what;
    std::vector<std::string> plant;  // run by the board's user in pub
    const char* name;                // what stands there then
    int code;
  } cases[] = {
      {"a file t", {"/bin/sh", "-c", "echo upload >t"}, "t", 0},
      {"a file T", {"/bin/sh", "-c", "echo upload >T"}, "T", 0},
      {"a link T to a directory of the board's",
       {"/bin/ln", "-s", tmp_ / "elsewhere", "T"},
       "T",
       0},
      {"a FIFO T", {"/usr/bin/mkfifo", "T"}, "T", 0},
      {"a directory T holding a file of the board's",
       {"/bin/sh", "-c", "mkdir T && echo mine >T/KEEP.TXT"},
       "T",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(pub + "/FILES.BBS");
    fs::remove_all(pub + "/FILES.BAK");
    fs::remove_all(pub + "/" + c.name);
    std::vector<std::string> plant = c.plant;
    plant.insert(plant.begin(), kAsBoard.begin(), kAsBoard.end());
    MustRun(pub, plant);
    const std::string planted = pub + "/" + c.name;
    const struct stat before = Stat(planted);
    const std::string bytes =
        S_ISREG(before.st_mode) ? ReadFile(planted) : std::string();

    Options o = opt_;
    o.cwd = pub;
    Result r = Tulvek({}, o);
    EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
    const struct stat after = Stat(planted);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, kBoard);
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(ReadFile(planted), bytes);
    }
    if (S_ISDIR(before.st_mode)) {
      EXPECT_EQ(ReadFile(planted + "/KEEP.TXT"), "mine\n");
    }
    EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(Tmp()));
    if (c.code != 0) {
      EXPECT_FALSE(Exists(pub + "/FILES.BBS"));
      continue;
    }
    EXPECT_EQ(ReadFile(pub + "/FILES.BBS"), GoodEntry("PUB.ZIP"));
    const std::string note = "tulvek: " + planted +
                             ": not a directory, left as it is; this run "
                             "makes its T in " +
                             Tmp() + "/tulvek-work-";
    EXPECT_EQ(r.err.rfind(note, 0), 0u) << r.err;
    EXPECT_EQ(r.err.size(), note.size() + 6 + 2) << r.err;  // "XXXXXX/\n"
  }
}

// The run's private directory goes at a stop; one a killed run left goes
// with the next run.
TEST_F(boardarea, TheRunsOwnPrivateDirectoryGoesAtEveryEnd) {
  const std::string pub = Board() + "/pub";
  AsBoard({"/bin/sh", "-c", "echo upload >pub/T"});
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(pub + "/FILES.BBS");
    Options o = opt_;
    o.cwd = pub;
    for (auto& [k, v] : PauseAt(tmp_.path(), "import.extract")) o.env[k] = v;
    Background run({testsupport::Tulvek(), "*.ZIP"}, o);
    ASSERT_TRUE(Reached(tmp_.path(), "import.extract"));
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(Tmp()))
      made.push_back(e.path().filename().string());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("tulvek-work-", 0), 0u) << made[0];
    EXPECT_TRUE(Exists(Tmp() + "/" + made[0] + "/T/TULVEK-RUN.LOCK"));
    kill(run.pid(), sig);
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, sig == SIGKILL ? 128 + SIGKILL : 255);
    EXPECT_EQ(fs::is_empty(Tmp()), sig != SIGKILL);
    Options n = opt_;
    n.cwd = pub;
    Result next = testsupport::Run({testsupport::Tulvek(), "*.ZIP"}, n);
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_TRUE(fs::is_empty(Tmp()));
    EXPECT_EQ(ReadFile(pub + "/T"), "upload\n");
  }
}

}  // namespace
