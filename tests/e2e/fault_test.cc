// Faults: a full disk, read-only places, kills at random points, two runs at
// once, hostile archives. Whatever happens, nothing is lost: the list is the
// old one or the new one, whole, and FILES.BAK holds the list as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "support/area.h"
#include "support/harness.h"
#include "support/screens.h"

extern char** environ;

namespace {

using testsupport::AfterSummary;
using testsupport::MakeRawZip;
using testsupport::SmallDisk;

using testsupport::Exists;
using testsupport::GoodEntry;
using testsupport::kGoodDiz;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::Tulvek;
using testsupport::WriteFile;

// A list of about `kib` KiB with `entries` entries.
std::string BigList(std::size_t kib) {
  std::string l;
  for (int i = 0; l.size() < kib * 1024; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%06d.ZIP", i);
    l += std::string(name) + "   [12] An old description of this archive\r\n";
    l += "              and its second line, long enough to matter\r\n";
  }
  return l;
}

// A run needs room for the backup and one new list beside the list.
TEST(FullDisk, AtTheBackupAndTheList) {
  const std::size_t kib = 256;
  const std::string list = BigList(kib);
  struct Case {
    const char* where;
    std::size_t room;  // bytes of the disk beyond the list itself
    int exit_code;
  } cases[] = {
      {"backup", kib * 1024 / 2, 101},
      {"list", kib * 1024 * 3 / 2, 101},
      {"room enough", kib * 1024 * 5 / 2, 0},
  };
  for (const auto& c : cases) {
    TempDir d;
    SmallDisk disk(d / "area", list.size() + c.room);
    if (!disk.ok()) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    WriteFile(d / "area/FILES.BBS", list);
    WriteFile(d / "area/NOTES.TXT", "not an archive");
    Options o;
    o.cwd = d / "area";
    Result r = testsupport::Run({Tulvek()}, o);
    SCOPED_TRACE(c.where);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    if (c.exit_code != 0) {
      EXPECT_NE(r.out.find("Runtime error 101 at "), std::string::npos)
          << r.out;
      EXPECT_EQ(ReadFile(d / "area/FILES.BBS"), list);
    } else {
      // The list itself is no entry of the area.
      EXPECT_EQ(ReadFile(d / "area/FILES.BBS"),
                list + "NOTES.TXT     File imported by TULVEK v0.9\r\n");
    }
    // The backup is put in place only with the list: a run whose list
    // could not be written leaves none.
    if (c.exit_code == 0) {
      EXPECT_EQ(ReadFile(d / "area/FILES.BAK"), list);
    }
    // Nothing is left beside the list but the list and its backup (none
    // when the disk filled while either was made: a failed backup never
    // takes the place of the one before).
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d / "area"))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {"FILES.BAK", "FILES.BBS", "NOTES.TXT"};
    if (c.exit_code != 0) want.erase(want.begin());
    if (c.exit_code != 0) want.push_back("T");  // left by the stop
    EXPECT_EQ(names, want);
  }
}

TEST(ReadOnly, AreaListLogAndWorkpath) {
  TempDir d;
  {
    SmallDisk disk(d / "ro", 1 << 20);
    if (disk.ok()) {
      WriteFile(d / "ro/FILES.BBS", "OLD.ZIP      old\r\n");
      WriteFile(d / "ro/NOTES.TXT", "x");
      disk.ReadOnly();
      Options o;
      o.cwd = d / "ro";
      Result r = testsupport::Run({Tulvek()}, o);
      EXPECT_EQ(r.exit_code, 150);
      EXPECT_EQ(AfterSummary(r.out), testsupport::kErrorExit);
      EXPECT_EQ(ReadFile(d / "ro/FILES.BBS"), "OLD.ZIP      old\r\n");
    }
  }
  // A read-only list counts as missing, and creating it anew is refused.
  mkdir((d / "area").c_str(), 0777);
  WriteFile(d / "area/FILES.BBS", "OLD.ZIP      old\r\n");
  chmod((d / "area/FILES.BBS").c_str(), 0444);
  WriteFile(d / "area/NOTES.TXT", "x");
  Options o;
  o.cwd = d / "area";
  Result r = testsupport::Run({Tulvek(), "NOTES.TXT"}, o);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(AfterSummary(r.out),
            std::string(" Now...processing... NOTES.TXT\r\n") +
                testsupport::kErrorExit);
  EXPECT_EQ(ReadFile(d / "area/FILES.BBS"), "OLD.ZIP      old\r\n");
  EXPECT_FALSE(Exists(d / "area/FILES.BAK"));
  chmod((d / "area/FILES.BBS").c_str(), 0644);
  EXPECT_TRUE(Exists(d / "area/T"));  // the error exit leaves it in place
  std::filesystem::remove_all(d / "area/T");

  // An unwritable log path: the error exit cannot write its record.
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG",
            "LOGFILE = " + d.path() + "/nodir/TULVEK.LOG\r\n");
  r = testsupport::Run({prog}, o);
  EXPECT_EQ(r.exit_code, 105);
  EXPECT_EQ(AfterSummary(r.out).substr(0, testsupport::kErrorExit.size()),
            testsupport::kErrorExit);
  EXPECT_EQ(AfterSummary(r.out).substr(testsupport::kErrorExit.size(), 18),
            "Runtime error 105 ");
  EXPECT_FALSE(Exists(d / "area/T"));

  // A work path on a directory that does not exist, or a drive mapped to one.
  for (const char* cfg :
       {"WORKPATH = /nonexistent/work\r\n", "WORKPATH = Q:\\WORK\r\n"}) {
    WriteFile(d / "prog/TULVEK.CFG", cfg);
    o.env["TULVEK_DRIVE_Q"] = d / "nodrive";
    r = testsupport::Run({prog}, o);
    EXPECT_EQ(r.exit_code, 3) << cfg;
    EXPECT_EQ(AfterSummary(r.out), testsupport::kErrorExit);
    EXPECT_EQ(ReadFile(d / "area/FILES.BBS"), "OLD.ZIP      old\r\n");
  }
}

// Starts tulvek in a process group of its own.
pid_t Start(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> a = {Tulvek()};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&at, 0);
  pid_t pid = 0;
  posix_spawn(&pid, argv[0], &fa, &at, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  return pid;
}

// An area of archives, some listed already, on a list large enough that a
// kill often lands inside a rewrite.
void MakeArea(const TempDir& d, const std::string& area, int archives) {
  mkdir(area.c_str(), 0777);
  for (int i = 0; i < archives; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ARC%03d.ZIP", i);
    testsupport::MakeZip(area + "/" + name, {{"FILE_ID.DIZ", kGoodDiz}},
                         d / "zipwork");
  }
  WriteFile(area + "/FILES.BBS",
            BigList(2048) + "ARC003.ZIP   [41] listed before\r\n");
}

TEST(Kill, AnyMomentThenARerunGivesTheUninterruptedList) {
  TempDir d;
  MakeArea(d, d / "ref", 12);
  ASSERT_EQ(testsupport::ExitCodeOf(Start(d / "ref", {"*.ZIP"})), 0);
  const std::string want = ReadFile(d / "ref/FILES.BBS");
  const std::string old = ReadFile(d / "ref/FILES.BAK");

  std::mt19937 rng(12345);
  for (int round = 0; round < 12; ++round) {
    TempDir k;
    MakeArea(k, k / "area", 12);
    pid_t pid = Start(k / "area", {"*.ZIP"});
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 400));
    kill(-pid, SIGKILL);
    testsupport::ExitCodeOf(pid);
    std::string now = ReadFile(k / "area/FILES.BBS");
    // Whole: the old list with some entries added or replaced, never cut.
    ASSERT_GE(now.size(), old.size() - 64) << "round " << round;
    ASSERT_EQ(now.substr(now.size() - 2), "\r\n") << "round " << round;
    // A child caught between its start and its program still holds the
    // run's locks until it has gone too.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return kill(-pid, 0) != 0; }))
        << "round " << round;
    // A T left by the killed run is removed by the next one.
    ASSERT_EQ(testsupport::ExitCodeOf(Start(k / "area", {"*.ZIP"})), 0)
        << "round " << round;
    EXPECT_EQ(ReadFile(k / "area/FILES.BBS"), want) << "round " << round;
  }
}

// A run killed loses at most the entries after its last checkpoint, and
// never a line of the list: the list is exactly what an uninterrupted run
// over the archives up to that checkpoint leaves.
TEST(Kill, LosesAtMostTheEntriesAfterTheLastCheckpoint) {
  const int kArchives = 6;
  TempDir d;
  MakeArea(d, d / "all", kArchives);
  const std::string old = ReadFile(d / "all/FILES.BBS");
  // The list after the first k archives, one run each.
  std::vector<std::string> after;
  for (int k = 0; k <= kArchives; ++k) {
    std::string ref = d / ("ref" + std::to_string(k));
    mkdir(ref.c_str(), 0777);
    WriteFile(ref + "/FILES.BBS", old);
    for (int i = 0; i < k; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/ARC%03d.ZIP", i);
      std::filesystem::copy_file(d / "all" + name, ref + name);
    }
    ASSERT_EQ(testsupport::ExitCodeOf(Start(ref, {"*.ZIP"})), 0);
    after.push_back(ReadFile(ref + "/FILES.BBS"));
  }
  struct Case {
    const char* what;
    const char* interval;  // milliseconds between two checkpoints
    const char* point;
    int reach;  // killed when it reaches the point this often
    int kept;   // archives whose entries the list holds then
  } cases[] = {
      {"right after the third checkpoint", "0", "list-written", 3, 3},
      {"before the fifth archive's extraction", "0", "import.extract", 5, 4},
      {"within the first second", "600000", "import.extract", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir k;
    MakeArea(k, k / "area", kArchives);
    Options o;
    o.cwd = k / "area";
    o.env = testsupport::PauseAt(k.path(), c.point);
    o.env["TULVEK_TEST_CHECKPOINT_MS"] = c.interval;
    testsupport::Background run({Tulvek(), "*.ZIP"}, o);
    for (int i = 1; i < c.reach; ++i) {
      ASSERT_TRUE(testsupport::Reached(k.path(), c.point)) << i;
      testsupport::Release(k.path(), c.point);
    }
    ASSERT_TRUE(testsupport::Reached(k.path(), c.point));
    kill(run.pid(), SIGKILL);
    run.Wait();
    EXPECT_EQ(ReadFile(k / "area/FILES.BBS"), after[std::size_t(c.kept)]);
  }
}

TEST(TwoRuns, TheSecondEndsAtTheTemporaryDirectory) {
  TempDir d;
  MakeArea(d, d / "ref", 12);
  ASSERT_EQ(testsupport::ExitCodeOf(Start(d / "ref", {"*.ZIP"})), 0);
  TempDir k;
  MakeArea(k, k / "area", 12);
  Options o;
  o.cwd = k / "area";
  // The first run is held at each archive's extraction, its T in place.
  Options held = o;
  held.env = testsupport::PauseAt(k.path(), "import.extract");
  testsupport::Background first({Tulvek(), "*.ZIP"}, held);
  ASSERT_TRUE(testsupport::Reached(k.path(), "import.extract"));
  ASSERT_TRUE(Exists(k / "area/T"));
  Result second = testsupport::Run({Tulvek(), "*.ZIP"}, o);
  EXPECT_EQ(second.exit_code, 5);
  EXPECT_EQ(AfterSummary(second.out), testsupport::kErrorExit);
  testsupport::Release(k.path(), "import.extract");
  for (int i = 1; i < 12; ++i) {
    ASSERT_TRUE(testsupport::Reached(k.path(), "import.extract")) << i;
    testsupport::Release(k.path(), "import.extract");
  }
  EXPECT_EQ(first.Wait().exit_code, 0);
  EXPECT_EQ(ReadFile(k / "area/FILES.BBS"), ReadFile(d / "ref/FILES.BBS"));
  EXPECT_FALSE(Exists(k / "area/T"));
}

// A console that has gone (the reading end of a pipe closed) is a failed
// write: the runtime-error stop when the console is written out, before the
// first archiver starts; the list untouched.
TEST(ClosedConsole, IsAFailedWrite) {
  TempDir d;
  mkdir((d / "area").c_str(), 0777);
  WriteFile(d / "area/FILES.BBS", "OLD.ZIP      old\r\n");
  testsupport::MakeZip(d / "area/A.ZIP", {{"FILE_ID.DIZ", kGoodDiz}},
                       d / "zipwork");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  std::string prog = Tulvek();
  char* argv[] = {prog.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, (d / "area").c_str());
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(p[1]);
  EXPECT_EQ(testsupport::ExitCodeOf(pid),
            162);  // a device failure, not a full disk
  EXPECT_EQ(ReadFile(d / "area/FILES.BBS"), "OLD.ZIP      old\r\n");
}

TEST(Hostile, EveryOtherArchiveIsStillHandled) {
  TempDir d;
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  auto zip = [&](const std::string& name) {
    testsupport::MakeZip(area + "/" + name, {{"FILE_ID.DIZ", kGoodDiz}},
                         d / "work");
  };
  zip("GOOD1.ZIP");
  zip("GOOD2.ZIP");
  zip("TRUNC.ZIP");
  std::string t = ReadFile(area + "/TRUNC.ZIP");
  WriteFile(area + "/TRUNC.ZIP", t.substr(0, t.size() / 2));
  WriteFile(area + "/DAMAGED.ZIP", "PK\x03\x04" + std::string(300, '\x7f'));
  WriteFile(area + "/EMPTY.ZIP", "");
  for (const char* n : {"EMPTY.ARJ", "EMPTY.LZH", "EMPTY.ARC", "EMPTY.ZOO"})
    WriteFile(area + "/" + n, "");
  WriteFile(area + "/JUNK.LZH",
            std::string(100, '\x01') + "-lh5-" + std::string(100, '\xff'));
  WriteFile(d / "secret", "outside\r\n");
  MakeRawZip(area + "/LINK.ZIP", {{"FILE_ID.DIZ", d / "secret", true}});
  MakeRawZip(area + "/DOTDOT.ZIP", {{"../FILE_ID.DIZ", "escaped\r\n"}});
  MakeRawZip(area + "/CTRL.ZIP", {{"\x1b[2J\r\nFILE_ID.DIZ", "ctrl\r\n"}});
  {
    std::string zeros(16 << 20, '\0');  // 16 MiB of zeros packs small
    MakeRawZip(area + "/BOMB.ZIP", {{"FILE_ID.DIZ", zeros}});
  }
  Options o;
  o.cwd = area;
  Result r = testsupport::Run({Tulvek()}, o);
  // The damaged ones failed: no entry, a note each, exit code 1.
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  std::string list = ReadFile(area + "/FILES.BBS");
  for (const char* n : {"TRUNC.ZIP", "DAMAGED.ZIP", "EMPTY.ZIP", "JUNK.LZH"}) {
    EXPECT_EQ(list.find(n), std::string::npos) << list;
    EXPECT_NE(r.err.find(std::string("tulvek: ") + n + ": "), std::string::npos)
        << r.err;
  }
  EXPECT_NE(list.find(GoodEntry("GOOD1.ZIP")), std::string::npos) << list;
  EXPECT_NE(list.find(GoodEntry("GOOD2.ZIP")), std::string::npos) << list;
  EXPECT_EQ(list.find("outside"), std::string::npos);
  EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
  EXPECT_FALSE(Exists(area + "/T"));
  EXPECT_FALSE(Exists(d / "FILE_ID.DIZ"));
  EXPECT_EQ(ReadFile(d / "secret"), "outside\r\n");
}

}  // namespace
