// The list and its backup on a Linux file area: text from Linux tools,
// lists joined with copy /b, links, FIFOs and devices where files belong,
// two runs at once, a temporary directory left by a stopped run, and long
// host paths. (A board writing to the list during a run: listsharing_test.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/program_area.h"
#include "support/screens.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

std::string Walked(const std::string& out) {
  std::size_t m = out.find("Matching files = ");
  if (m == std::string::npos) return "<no summary> " + out;
  std::size_t e = out.find("\r\n\r\n", m);
  return e == std::string::npos ? "<no summary end> " + out : out.substr(e + 4);
}

class listsafety : public testsupport::ProgramArea {};

// Items of one shape: a list and a configuration as a sysop's tools leave
// them, one run, and the list and FILES.BAK compared byte for byte.
TEST_F(listsafety, ListsAndTextFromLinuxTools) {
  std::string thirty, thirty_crlf;
  for (int i = 0; i < 30; ++i) {
    std::string n = "OLD" + std::to_string(i) + ".ZIP";
    thirty += n + "  entry " + std::to_string(i) + "\n";
    thirty_crlf += n + "  entry " + std::to_string(i) + "\r\n";
  }
  const std::string wide = "WIDE.ZIP     " + std::string(400, 'w');
  struct Case {
    const char* what;
    std::string cfg, list, diz, want;
  } cases[] = {
      {"a list with LF-only line ends", "", thirty, "",
       thirty_crlf + NotFound("NEW.TXT")},
      {"a line over 255 characters and bytes of every kind", "",
       wide + "\x01\x7f\xff\r\n", "",
       wide + "\x01\x7f\xff\r\n" + NotFound("NEW.TXT")},
      {"lists joined with copy /b", "",
       "A.ZIP        a\r\n\x1a"
       "B.ZIP        b\r\n\x1a",
       "", "A.ZIP        a\r\nB.ZIP        b\r\n" + NotFound("NEW.TXT")},
      {"a description file with LF-only lines", "", "",
       "Linux Tool 1.0\nwritten with vi\n\x1a"
       "ANSI record\n",
       "NEW.ZIP      Linux Tool 1.0\r\n              written with vi\r\n"
       "              \r\n"},
      {"a TULVEK.CFG saved by a Linux editor",
       "NOTFOUND  from a Linux editor\nMAXLINELENGTH 30\n\x1aNOTFOUND cut\n",
       "", "", "NEW.TXT      from a Linux edit\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Area());
    mkdir(Area().c_str(), 0755);
    Cfg(c.cfg);
    if (!c.list.empty()) WriteFile(At("FILES.BBS"), c.list);
    if (c.diz.empty())
      WriteFile(At("NEW.TXT"), "x");
    else
      Zip("NEW.ZIP", c.diz);
    Result r = Tulvek({"NEW.*"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(At("FILES.BBS")), c.want);
    if (!c.list.empty()) {
      EXPECT_EQ(ReadFile(At("FILES.BAK")), c.list);
    }
  }
}

TEST_F(listsafety, ListsSharingADirectoryShareOneBackup) {
  WriteFile(At("FILES.BBS"), "A.TXT        a\r\n");
  WriteFile(At("UPLOADS.BBS"), "U.TXT        u\n");
  WriteFile(At("NEW.TXT"), "x");
  ASSERT_EQ(Tulvek({"NEW.TXT", "/PUPLOADS.BBS"}).exit_code, 0);
  EXPECT_EQ(ReadFile(At("FILES.BAK")), "U.TXT        u\n");
}

// Regular files only: what stands at the list's place, or a link at the
// backup's place, with what the run must leave as it found it. The names
// FBBS.$$$ and FBBS.$$2 are never written at all: links there stay links.
TEST_F(listsafety, ListAndHelperFilesAreOnlyEverRegularFiles) {
  TempDir outside;
  WriteFile(At("NOTES.TXT"), "x");
  struct Case {
    const char* what;
    std::function<void()> make;
    int exit_code;
    std::function<void()> check;
  } cases[] = {
      {"a FIFO at the list",
       [&] { ASSERT_EQ(mkfifo(At("FILES.BBS").c_str(), 0644), 0); }, 5,
       [&] { EXPECT_TRUE(S_ISFIFO(Stat(At("FILES.BBS")).st_mode)); }},
      {"a device at the list",
       [&] {
         ASSERT_EQ(
             mknod(At("FILES.BBS").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       },
       5,
       [&] {
         struct stat st = Stat(At("FILES.BBS"));
         EXPECT_TRUE(S_ISCHR(st.st_mode));
         EXPECT_EQ(st.st_rdev, makedev(1, 3));
       }},
      {"a directory at the list",
       [&] { ASSERT_EQ(mkdir(At("FILES.BBS").c_str(), 0755), 0); }, 5,
       [&] { EXPECT_TRUE(S_ISDIR(Stat(At("FILES.BBS")).st_mode)); }},
      {"links at FILES.BAK, FBBS.$$$ and FBBS.$$2",
       [&] {
         WriteFile(At("FILES.BBS"), "OLD.ZIP      old\r\n");
         for (const char* n : {"FILES.BAK", "FBBS.$$$", "FBBS.$$2"}) {
           WriteFile(outside / n, "outside\r\n");
           ASSERT_EQ(symlink((outside / n).c_str(), At(n).c_str()), 0);
         }
       },
       0,
       [&] {
         for (const char* n : {"FILES.BAK", "FBBS.$$$", "FBBS.$$2"})
           EXPECT_EQ(ReadFile(outside / n), "outside\r\n") << n;
         for (const char* n : {"FBBS.$$$", "FBBS.$$2"}) {
           EXPECT_TRUE(S_ISLNK(Stat(At(n)).st_mode)) << n;
           fs::remove(At(n));
         }
         EXPECT_TRUE(S_ISREG(Stat(At("FILES.BAK")).st_mode));
         EXPECT_EQ(ReadFile(At("FILES.BAK")), "OLD.ZIP      old\r\n");
         EXPECT_EQ(ReadFile(At("FILES.BBS")),
                   "OLD.ZIP      old\r\n" + NotFound("NOTES.TXT"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"FILES.BBS", "FILES.BAK", "FBBS.$$$", "FBBS.$$2"})
      fs::remove(At(n));
    c.make();
    Result r = Tulvek({"NOTES.TXT", "/P" + At("FILES.BBS")});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    if (c.exit_code == 5) {
      EXPECT_EQ(Walked(r.out),
                " Now...processing... NOTES.TXT\r\n" + testsupport::kErrorExit);
      EXPECT_FALSE(Exists(At("FILES.BAK")));
    }
    c.check();
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
    fs::remove_all(At("T"));
  }
}

TEST_F(listsafety, TheListKeepsItsIdentity) {
  WriteFile(At("NOTES.TXT"), "x");
  const std::string old = "OLD.ZIP      old\r\n";
  const std::string want = old + NotFound("NOTES.TXT");

  // A second hard link: the list is copied over in place.
  WriteFile(At("FILES.BBS"), old);
  ASSERT_EQ(link(At("FILES.BBS").c_str(), (tmp_ / "OTHER.BBS").c_str()), 0);
  ino_t ino = Stat(At("FILES.BBS")).st_ino;
  ASSERT_EQ(Tulvek({"NOTES.TXT"}).exit_code, 0);
  EXPECT_EQ(ReadFile(tmp_ / "OTHER.BBS"), want);
  EXPECT_EQ(Stat(At("FILES.BBS")).st_ino, ino);
  EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});

  // Stopped while copying in place: the complete new list stays, and the
  // next run says where.
  WriteFile(At("FILES.BBS"), old);
  opt_.env["TULVEK_TEST_FAULT"] = "list-copy";
  Result r = Tulvek({"NOTES.TXT"});
  EXPECT_EQ(r.exit_code, 128 + SIGABRT);
  opt_.env.erase("TULVEK_TEST_FAULT");
  std::vector<std::string> left = Leftovers(Area());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadFile(At(left[0])), want);
  r = Tulvek({"NONE.*"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find(left[0] + ": a complete new list, left by a run that "
                                 "was stopped while it copied it over"),
            std::string::npos)
      << r.err;
  fs::remove(At(left[0]));
  fs::remove(tmp_ / "OTHER.BBS");

  // Mode, owner and group are carried over.
  WriteFile(At("FILES.BBS"), old);
  chmod(At("FILES.BBS").c_str(), 0640);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(At("FILES.BBS").c_str(), 4242, 4343), 0);
  }
  fs::remove_all(At("T"));
  ASSERT_EQ(Tulvek({"NOTES.TXT"}).exit_code, 0);
  struct stat st = Stat(At("FILES.BBS"));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
  }
  EXPECT_EQ(ReadFile(At("FILES.BBS")), want);

  // Run by another user than the list's owner: the new file cannot be given
  // the owner, so the list is copied over in place and stays root's.
  if (root && Exists("/usr/bin/setpriv")) {
    chmod(tmp_.path().c_str(), 0755);
    chmod(Area().c_str(), 0777);
    fs::remove(At("FILES.BBS"));
    WriteFile(At("FILES.BBS"), old);
    chmod(At("FILES.BBS").c_str(), 0666);
    fs::remove(At("FILES.BAK"));
    ino_t before = Stat(At("FILES.BBS")).st_ino;
    Result u =
        testsupport::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                          "--clear-groups", prog_, "NOTES.TXT"},
                         opt_);
    EXPECT_EQ(u.exit_code, 0) << u.out << u.err;
    struct stat ust = Stat(At("FILES.BBS"));
    EXPECT_EQ(ust.st_ino, before);
    EXPECT_EQ(ust.st_uid, 0u);
    EXPECT_EQ(ust.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadFile(At("FILES.BBS")), want);
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }

  // A link at the list stays a link to the rewritten target.
  TempDir lists;
  WriteFile(lists / "REAL.BBS", old);
  fs::remove(At("FILES.BBS"));
  ASSERT_EQ(symlink((lists / "REAL.BBS").c_str(), At("FILES.BBS").c_str()), 0);
  ASSERT_EQ(Tulvek({"NOTES.TXT"}).exit_code, 0);
  EXPECT_TRUE(S_ISLNK(Stat(At("FILES.BBS")).st_mode));
  EXPECT_EQ(ReadFile(lists / "REAL.BBS"), want);
}

// A killed run's unfinished new list goes with the next run, with a note;
// other files that only look alike stay.
TEST_F(listsafety, AnUnfinishedNewListOfAKilledRunIsRemoved) {
  WriteFile(At("NOTES.TXT"), "x");
  const std::string old = "OLD.ZIP      old\r\n";
  WriteFile(At("FILES.BBS"), old);
  WriteFile(At(".FILES.BBS.new-a1B2c3"), "OLD.ZIP      ol");
  WriteFile(At(".FILES.BBS.new-notmine"), "kept");
  WriteFile(At(".OTHER.BBS.new-a1B2c3"), "kept");
  Result r = Tulvek({"NOTES.TXT"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("tulvek: removed "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".FILES.BBS.new-a1B2c3, an unfinished new list"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(At(".FILES.BBS.new-a1B2c3")));
  EXPECT_TRUE(Exists(At(".FILES.BBS.new-notmine")));
  EXPECT_TRUE(Exists(At(".OTHER.BBS.new-a1B2c3")));
  EXPECT_EQ(ReadFile(At("FILES.BBS")), old + NotFound("NOTES.TXT"));
  EXPECT_EQ(ReadFile(At("FILES.BAK")), old);
}

TEST_F(listsafety, ARunThatCannotLockTheListsDirectoryMakesNoT) {
  WriteFile(At("FILES.BBS"), "OLD.ZIP      old\r\n");
  WriteFile(At("NOTES.TXT"), "x");
  int d = open(Area().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(d, LOCK_EX), 0);
  // Another list in the same directory.
  Result r = Tulvek({"NOTES.TXT", "/PUPLOADS.BBS"});
  close(d);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(Walked(r.out), testsupport::kErrorExit);
  EXPECT_FALSE(Exists(At("T")));
  EXPECT_FALSE(Exists(At("UPLOADS.BBS")));
  EXPECT_EQ(ReadFile(At("FILES.BBS")), "OLD.ZIP      old\r\n");

  // A list that is a link into another directory: that directory is the
  // one written, and it is locked too.
  fs::create_directories(tmp_ / "shared");
  WriteFile(tmp_ / "shared/FILES.BBS", "OLD.ZIP      old\r\n");
  ASSERT_EQ(
      symlink((tmp_ / "shared/FILES.BBS").c_str(), At("SHARED.BBS").c_str()),
      0);
  d = open((tmp_ / "shared").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(d, LOCK_EX), 0);
  WriteFile(tmp_ / "shared/.FILES.BBS.new-a1B2c3", "another run's");
  r = Tulvek({"NOTES.TXT", "/PSHARED.BBS"});
  close(d);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(Walked(r.out), testsupport::kErrorExit);
  EXPECT_FALSE(Exists(At("T")));
  EXPECT_TRUE(Exists(tmp_ / "shared/.FILES.BBS.new-a1B2c3"));
  EXPECT_EQ(ReadFile(tmp_ / "shared/FILES.BBS"), "OLD.ZIP      old\r\n");
}

// What stands at T when a run starts, and whether the run goes on.
TEST_F(listsafety, ATLeftByAStoppedRunIsRemoved) {
  const std::string lock = "T/TULVEK-RUN.LOCK";
  WriteFile(At("NOTES.TXT"), "x");
  struct Case {
    const char* what;
    std::vector<std::string> files;  // in T, besides the lock file
    bool lockfile, held;
    bool removed;
  } cases[] = {
      {"the listing, description files, an archiver's temporary file",
       {"ARCINFO", "FILE_ID.DIZ", "DESC.SDI", "TVK4711aB3xYz"},
       true,
       false,
       true},
      {"the lock file alone", {}, true, false, true},
      {"a file no run leaves", {"ARCINFO", "OTHER.TXT"}, true, false, false},
      {"no lock file: a run killed before it made one",
       {"ARCINFO"},
       false,
       false,
       true},
      {"no lock file and a file no run leaves",
       {"ARCINFO", "OTHER.TXT"},
       false,
       false,
       false},
      {"empty, no lock file", {}, false, false, true},
      {"a run still holds the lock", {}, true, true, false},
  };
  Cfg("SEARCHFOR DESC.SDI\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(At("T"));
    fs::remove(At("FILES.BBS"));
    mkdir(At("T").c_str(), 0755);
    for (const auto& f : c.files) WriteFile(At("T/" + f), "left");
    int held = -1;
    if (c.lockfile) WriteFile(At(lock), "");
    if (c.held) {
      held = open(At(lock).c_str(), O_RDWR);
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    Result r = Tulvek({"NOTES.TXT"});
    if (held >= 0) close(held);
    if (c.removed) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_NE(r.err.find("removed the temporary directory T left by a run "
                           "that was stopped"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(Exists(At("T")));
      EXPECT_EQ(ReadFile(At("FILES.BBS")), NotFound("NOTES.TXT"));
    } else {
      EXPECT_EQ(r.exit_code, 5);
      EXPECT_EQ(Walked(r.out), testsupport::kErrorExit);
      for (const auto& f : c.files) EXPECT_TRUE(Exists(At("T/" + f))) << f;
    }
  }

  // A run killed in the middle of an archive: the next one goes on.
  fs::remove_all(At("T"));
  Zip("A.ZIP", "About A\r\n");
  Options o = opt_;
  for (auto& [k, v] : PauseAt(Sync(), "list-compare")) o.env[k] = v;
  {
    Background run(Args({"A.ZIP"}), o);
    ASSERT_TRUE(Reached(Sync(), "list-compare"));
    EXPECT_TRUE(Exists(At("T/TULVEK-RUN.LOCK")));
    kill(run.pid(), SIGKILL);
    run.Wait();
  }
  fs::remove(Sync() + "/list-compare.reached");
  for (const auto& f : Leftovers(Area())) fs::remove(At(f));
  Result r = Tulvek({"A.ZIP"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(At("T")));
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            "A.ZIP        About A\r\n              \r\n");
}

TEST_F(listsafety, HostPathsAreHeldWhole) {
  const std::string deep =
      Area() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  fs::create_directories(deep);
  WriteFile(At("NOTES.TXT"), "x");
  // A /P path of more than 127 characters.
  ASSERT_GT(deep.size() + 14, 127u);
  Result r = Tulvek({"NOTES.TXT", "/P" + deep + "/UPLOADS.BBS"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(deep + "/UPLOADS.BBS"), NotFound("NOTES.TXT"));
  fs::remove(deep + "/UPLOADS.BBS");

  // TULVEK.CFG lines longer than 128 characters, values over 79, held
  // whole.
  Cfg("FILESBBSPATH = " + deep + "\r\nWORKPATH=" + deep + "\r\nLOGFILE " +
      deep + "/RUN.LOG\r\n");
  r = Tulvek({"NOTES.TXT"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(deep + "/FILES.BBS"), NotFound("NOTES.TXT"));
  EXPECT_NE(ReadFile(deep + "/RUN.LOG").find("...End TULVEK!"),
            std::string::npos);
  EXPECT_FALSE(Exists(At("FILES.BBS")));
  EXPECT_FALSE(Exists(At("T")));
}

}  // namespace
