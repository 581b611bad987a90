// Links a BBS plants on the way to the list and the log, the backup's
// mode, owner and holes, and lists too large to hold. The BBS is played by
// the user nobody, owner of the area; the run is root's, as a sysop's cron
// job is, or nobody's where the case says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

constexpr uid_t kBbs = 65534;      // nobody: owns the area
constexpr uid_t kStranger = 4242;  // a third user
const std::string kOld = "OLD.ZIP      old\r\n";
const std::string kVictim = "# root's profile\n";

void Link(const std::string& to, const std::string& at, uid_t owner) {
  ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0) << at;
  ASSERT_EQ(lchown(at.c_str(), owner, owner), 0) << at;
}

class links : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for the owners";
    prog_ = InstallCopy(tmp_ / "prog");
    chmod(tmp_.path().c_str(), 0755);
    for (const char* dir : {"area", "outside"}) {
      mkdir((tmp_ / dir).c_str(), 0755);
      ASSERT_EQ(chown((tmp_ / dir).c_str(), kBbs, kBbs), 0);
    }
    WriteFile(At("NOTES.TXT"), "x");
    opt_.cwd = Area();
  }
  std::string Area() const { return tmp_ / "area"; }
  std::string At(const std::string& name) const { return Area() + "/" + name; }
  std::string Outside(const std::string& name) const {
    return tmp_ / ("outside/" + name);
  }
  Result Tulvek(std::vector<std::string> args, uid_t as = 0) {
    args.insert(args.begin(), prog_);
    if (as != 0)
      args.insert(args.begin(),
                  {"/usr/bin/setpriv", "--reuid=" + std::to_string(as),
                   "--regid=" + std::to_string(as), "--clear-groups"});
    return testsupport::Run(args, opt_);
  }
  TempDir tmp_;
  std::string prog_;
  Options opt_;
};

// What stands on the way to the list, who runs, and whether the run goes
// through it. A refused run ends before it makes T or FILES.BAK, with a
// note naming the link (or the list) and its owner, and the file at the
// end of the way keeps every byte.
TEST_F(links, OnlyTheRunnersAndRootsLinksAreFollowed) {
  const std::string entry = "NOTES.TXT     File imported by TULVEK v0.9\r\n";
  struct Case {
    const char* what;
    std::function<void()> make;  // the victim is outside/victim
    std::vector<std::string> args;
    uid_t runner;
    std::string note;  // "" when the run goes through
  } cases[] = {
      {"the list a link of the BBS",
       [&] { Link(Outside("victim"), At("FILES.BBS"), kBbs); },
       {"NOTES.TXT"},
       0,
       "tulvek: FILES.BBS: a symbolic link owned by nobody (65534), neither "
       "root nor the user running tulvek: not followed\n"},
      {"the list a link of root",
       [&] { Link(Outside("victim"), At("FILES.BBS"), 0); },
       {"NOTES.TXT"},
       0,
       ""},
      {"the list a link of the runner",
       [&] { Link(Outside("victim"), At("FILES.BBS"), kBbs); },
       {"NOTES.TXT"},
       kBbs,
       ""},
      {"a directory of /P a link of the BBS",
       [&] { Link(tmp_ / "outside", tmp_ / "lists", kBbs); },
       {"NOTES.TXT", "/P" + (tmp_ / "lists/victim")},
       0,
       "tulvek: " + (tmp_ / "lists") +
           ": a symbolic link owned by nobody (65534), neither root nor the "
           "user running tulvek: not followed\n"},
      {"a chain through a link of the BBS",
       [&] {
         Link(Outside("victim"), Outside("hop"), kBbs);
         Link(Outside("hop"), At("FILES.BBS"), 0);
       },
       {"NOTES.TXT"},
       0,
       "tulvek: " + Outside("hop") + ": a symbolic link owned by nobody"},
      {"a relative chain through a link of the BBS",
       [&] {
         Link("victim", Outside("hop"), kBbs);
         Link("../outside/hop", At("FILES.BBS"), 0);
       },
       {"NOTES.TXT"},
       0,
       "tulvek: ../outside/hop: a symbolic link owned by nobody"},
      {"the list hard-linked to a third user's file",
       [&] {
         ASSERT_EQ(chown(Outside("victim").c_str(), kStranger, kStranger), 0);
         ASSERT_EQ(link(Outside("victim").c_str(), At("FILES.BBS").c_str()), 0);
       },
       {"NOTES.TXT"},
       0,
       "tulvek: FILES.BBS: 2 hard links, owned by user 4242, neither the "
       "user running tulvek nor the owner of its directory: not used\n"},
      {"the list hard-linked by the area's owner to a file of their own",
       [&] {
         ASSERT_EQ(chown(Outside("victim").c_str(), kBbs, kBbs), 0);
         ASSERT_EQ(link(Outside("victim").c_str(), At("FILES.BBS").c_str()), 0);
       },
       {"NOTES.TXT"},
       0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"FILES.BBS", "FILES.BAK", "T"}) fs::remove_all(At(n));
    fs::remove_all(tmp_ / "lists");
    for (const auto& e : fs::directory_iterator(tmp_ / "outside"))
      fs::remove(e.path());
    WriteFile(Outside("victim"), kVictim);
    ASSERT_EQ(chown(Outside("victim").c_str(), kBbs, kBbs), 0);
    c.make();
    Result r = Tulvek(c.args, c.runner);
    if (c.note.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      // The list the link leads to, written with CR LF line ends.
      EXPECT_EQ(ReadFile(Outside("victim")), "# root's profile\r\n" + entry);
      EXPECT_FALSE(Exists(At("T")));
      continue;
    }
    EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
    EXPECT_EQ(AfterSummary(r.out), testsupport::kErrorExit);
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    // That note is the stop's one note.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFile(Outside("victim")), kVictim);
    EXPECT_FALSE(Exists(At("T")));
    EXPECT_FALSE(Exists(At("FILES.BAK")));
    EXPECT_FALSE(Exists(Outside("FILES.BAK")));
  }
}

// A link at the log is a log that cannot be opened: the error exit's line,
// then the runtime-error stop 105. Root's own link is followed.
TEST_F(links, ALinkOfTheBbsAtTheLogIsALogThatDoesNotOpen) {
  for (uid_t owner : {kBbs, uid_t(0)}) {
    SCOPED_TRACE(owner);
    fs::remove_all(At("T"));
    fs::remove(At("TULVEK.LOG"));
    WriteFile(Outside("victim"), kVictim);
    Link(Outside("victim"), At("TULVEK.LOG"), owner);
    WriteFile(tmp_ / "prog/TULVEK.CFG",
              "LOGFILE = " + At("TULVEK.LOG") + "\r\n");
    Result r = Tulvek({"NONE.*"});
    if (owner == 0) {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_NE(ReadFile(Outside("victim")).find("...End TULVEK!"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(r.exit_code, 105) << r.out << r.err;
    EXPECT_EQ(
        AfterSummary(r.out).substr(0, testsupport::kErrorExit.size() + 17),
        testsupport::kErrorExit + "Runtime error 105");
    EXPECT_NE(r.err.find("TULVEK.LOG: a symbolic link owned by nobody"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFile(Outside("victim")), kVictim);
  }
}

// A BBS that makes the list a link while the run goes on: the next
// checkpoint never writes through it, nor into a directory whose lock the
// run does not hold (root's own link there leads to such one).
TEST_F(links, ALinkSwappedInDuringTheRunIsNeverWrittenThrough) {
  WriteFile(At("B.TXT"), "x");
  const std::string first = "B.TXT         File imported by TULVEK v0.9\r\n";
  const std::string both =
      " Now...processing... B.TXT\r\n Now...processing... NOTES.TXT\r\n";
  struct Case {
    const char* point;  // where the run is held while the link comes
    uid_t owner;
    std::string out, note;
    std::string seen;  // what the list the link replaced holds then
  } cases[] = {
      // After the first checkpoint: the next entry's new list is refused.
      {"list-written", kBbs, both + testsupport::kErrorExit,
       "a symbolic link owned by nobody", kOld + first},
      {"list-written", 0, both + testsupport::kErrorExit,
       "now lies in a directory this run has not locked: not written",
       kOld + first},
      // Between making the new list and putting it in place: the list is
      // taken as changed, and reading it again is refused.
      {"list-compare", kBbs, " Now...processing... B.TXT\r\nRuntime error 005",
       "a symbolic link owned by nobody", kOld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.point) + " " + std::to_string(c.owner));
    fs::remove_all(At("T"));
    fs::remove(At("FILES.BBS"));
    WriteFile(At("FILES.BBS"), kOld);
    WriteFile(Outside("victim"), kVictim);
    mkdir((tmp_ / "sync").c_str(), 0755);
    opt_.env = PauseAt(tmp_ / "sync", c.point);
    opt_.env["TULVEK_TEST_CHECKPOINT_MS"] = "0";
    Result r;
    {
      Background run({prog_, "*.TXT"}, opt_);
      ASSERT_TRUE(Reached(tmp_ / "sync", c.point));
      fs::rename(At("FILES.BBS"), At("SEEN.BBS"));
      Link(Outside("victim"), At("FILES.BBS"), c.owner);
      Release(tmp_ / "sync", c.point);
      r = run.Wait();
    }
    opt_.env.clear();
    EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
    EXPECT_EQ(AfterSummary(r.out).substr(0, c.out.size()), c.out);
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Outside("victim")), kVictim);
    EXPECT_EQ(ReadFile(At("SEEN.BBS")), c.seen);
    for (const auto& e : fs::directory_iterator(tmp_ / "outside"))
      EXPECT_EQ(e.path().filename(), "victim");
  }
}

// FILES.BAK gets the list's mode, owner and group, also in place of a
// backup anyone could read; one that fails on a full disk leaves the
// previous one whole.
TEST_F(links, TheBackupIsTheListsAndFailsWhole) {
  WriteFile(At("FILES.BBS"), kOld);
  ASSERT_EQ(chown(At("FILES.BBS").c_str(), kStranger, kStranger + 1), 0);
  chmod(At("FILES.BBS").c_str(), 0600);
  WriteFile(At("FILES.BAK"), "an old backup\r\n");
  chmod(At("FILES.BAK").c_str(), 0644);
  WriteFile(At(".FILES.BAK.new-a1B2c3"), "a killed run's copy");
  WriteFile(At("NOTES.TXT"), "x");
  Result r = Tulvek({"NOTES.TXT"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(At(".FILES.BAK.new-a1B2c3")));
  EXPECT_NE(r.err.find("tulvek: removed .FILES.BAK.new-a1B2c3, an unfinished "
                       "copy of a run that was stopped\n"),
            std::string::npos)
      << r.err;
  struct stat st = Stat(At("FILES.BAK"));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, kStranger);
  EXPECT_EQ(st.st_gid, kStranger + 1);
  EXPECT_EQ(ReadFile(At("FILES.BAK")), kOld);

  TempDir d;
  std::string list;
  for (int i = 0; list.size() < 256 * 1024; ++i)
    list += "F" + std::to_string(i) + ".ZIP     a line of the list\r\n";
  SmallDisk disk(d / "area", list.size() + list.size() / 2);
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
  WriteFile(d / "area/FILES.BBS", list);
  WriteFile(d / "area/FILES.BAK", "the previous backup\r\n");
  WriteFile(d / "area/NOTES.TXT", "x");
  opt_.cwd = d / "area";
  r = Tulvek({"NOTES.TXT"});
  EXPECT_EQ(r.exit_code, 101) << r.out << r.err;
  EXPECT_EQ(ReadFile(d / "area/FILES.BAK"), "the previous backup\r\n");
  EXPECT_EQ(ReadFile(d / "area/FILES.BBS"), list);
  for (const auto& e : fs::directory_iterator(d / "area"))
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos)
        << e.path();
}

// A sparse list: over 1 GiB it is the error exit 8 before anything is made;
// below, its backup keeps the holes.
TEST_F(links, SparseListsAreRefusedOrBackedUpSparse) {
  const std::string head = "OLD.ZIP      old\r\n";
  WriteFile(At("FILES.BBS"), head);
  ASSERT_EQ(truncate(At("FILES.BBS").c_str(), 3ll << 30), 0);
  struct stat before = Stat(At("FILES.BBS"));
  Result r = Tulvek({"NOTES.TXT"});
  EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
  EXPECT_EQ(AfterSummary(r.out), testsupport::kErrorExit);
  EXPECT_NE(r.err.find("tulvek: FILES.BBS: larger than 1 GiB, too large for "
                       "a file list\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(Exists(At("T")));
  EXPECT_FALSE(Exists(At("FILES.BAK")));
  struct stat after = Stat(At("FILES.BBS"));
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_blocks, before.st_blocks);
  EXPECT_EQ(after.st_mtime, before.st_mtime);

  // Data at both ends of 32 MiB, a hole between; the run changes the list.
  const off_t size = 32ll << 20;
  WriteFile(At("FILES.BBS"), head);
  ASSERT_EQ(truncate(At("FILES.BBS").c_str(), size - 20), 0);
  int fd = open(At("FILES.BBS").c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(write(fd, "LAST.ZIP     last\r\n\x1a", 20), 20);
  close(fd);
  const std::string sparse = ReadFile(At("FILES.BBS"));
  WriteFile(At("NOTES.TXT"), "x");
  r = Tulvek({"NOTES.TXT"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  struct stat bak = Stat(At("FILES.BAK"));
  EXPECT_EQ(bak.st_size, size);
  EXPECT_LT(bak.st_blocks * 512, 1 << 20);
  EXPECT_TRUE(ReadFile(At("FILES.BAK")) == sparse);
}

// Memory running out after the start is the runtime-error stop 8, never an
// abort, and the list is as the last checkpoint left it.
TEST_F(links, RunningOutOfMemoryIsRuntimeError8) {
  WriteFile(At("FILES.BBS"), kOld);
  WriteFile(At("A.TXT"), "x");
  opt_.env["TULVEK_TEST_CHECKPOINT_MS"] = "0";
  opt_.env["TULVEK_TEST_NOMEM"] = "list-entry@2";
  Result r = Tulvek({"*.TXT"});
  EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
  EXPECT_NE(r.out.find("Runtime error 008 at "), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            kOld + "A.TXT         File imported by TULVEK v0.9\r\n");
  opt_.env.clear();

#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves the sanitizer no room";
#else
  // A list just below the limit, where the address space cannot hold it.
  fs::remove_all(At("T"));
  WriteFile(At("FILES.BBS"), kOld);
  ASSERT_EQ(truncate(At("FILES.BBS").c_str(), 900ll << 20), 0);
  struct stat before = Stat(At("FILES.BBS"));
  r = testsupport::Run({"/usr/bin/prlimit", "--as=" + std::to_string(400 << 20),
                        prog_, "NOTES.TXT"},
                       opt_);
  EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
  EXPECT_NE(r.out.find("Runtime error 008 at "), std::string::npos) << r.out;
  struct stat after = Stat(At("FILES.BBS"));
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
#endif
}

}  // namespace
