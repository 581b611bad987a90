// What keeps a run on its leash beside a live board: closed standard
// streams never become the run's files, the worker and the archivers' tools
// run under an address-space limit, the tools' private directories go at
// every end of a run, and a run never takes apart the work directory T of
// another run that is still alive.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/arcwriter.h"
#include "support/area.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Background;
using testsupport::Exists;
using testsupport::Has;
using testsupport::kNodiz;
using testsupport::NameLine;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uid_t kNobody = 65534;

// An ARJ archive made by arj itself, its FILE_ID.DIZ saying `diz`.
void MakeArj(const TempDir& d, const std::string& path,
             const std::string& diz) {
  std::string stage = d / "stage";
  fs::create_directories(stage);
  WriteFile(stage + "/FILE_ID.DIZ", diz);
  Options o;
  o.cwd = stage;
  ASSERT_EQ(testsupport::Run(
                {"/usr/bin/arj", "a", "-y", "-e", path, "FILE_ID.DIZ"}, o)
                .exit_code,
            0);
  fs::remove_all(stage);
}

// The names in `dir` that a tool's private directory takes.
std::vector<std::string> PrivateDirs(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("tulvek-", 0) == 0) found.push_back(n);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The "Max address space" soft limit of a process, as /proc shows it.
std::string AddressLimit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Max address space", 0) == 0) {
      std::istringstream words(line.substr(17));
      std::string soft;
      words >> soft;
      return soft;
    }
  return "<none>";
}

// The processes whose parent is `parent`.
std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    pid_t pid = atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(pid);
  }
  return found;
}

// --- Closed standard streams ------------------------------------------------

// A run started with standard input, output or error closed: no list, log
// or helper file takes their number, so the log holds its records alone and
// the banner and the notes go nowhere.
TEST(ClosedStreams, NoFileOfTheRunTakesTheirNumber) {
  const struct {
    const char* closed;  // the shell's redirections
  } cases[] = {{"<&-"}, {">&-"}, {"2>&-"}, {"<&- >&- 2>&-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed);
    TempDir d;
    std::string area = d / "area";
    fs::create_directories(area);
    testsupport::MakeRawZip(area + "/A.ZIP",
                            {{"FILE_ID.DIZ", "The words of A\r\n"}});
    // A name the walk passes over, with a note on standard error.
    WriteFile(area + "/LONGER-THAN-DOS.ZIP", "x");
    std::string prog = testsupport::InstallCopy(d / "prog");
    std::string log = d / "RUN.LOG";
    WriteFile(d / "prog/TULVEK.CFG", "LOGFILE = " + log + "\r\n");
    Options o;
    o.cwd = area;
    Result r = testsupport::Run(
        {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.closed, prog,
         "*.ZIP"},
        o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(area + "/FILES.BBS"), "A.ZIP        The words of A\r\n" +
                                                 std::string(14, ' ') + "\r\n");
    std::string text = ReadFile(log);
    const std::string begin = "\r...Begin TULVEK\r\n";
    ASSERT_EQ(text.rfind("\r ", 0), 0u) << text;
    ASSERT_NE(text.find(begin), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find(begin) + begin.size()),
              "...Processing file : A.ZIP\r\n"
              "...FILE_ID.DIZ found in A.ZIP added\r\n"
              "...End TULVEK!\r\n");
  }
}

// --- The address-space limit ------------------------------------------------

// A tool that grows without end is held to the limit: a ZOO of a method
// only unar reads goes to lsar, here a stand-in that asks for 700 MB. Under
// the limit its allocation is refused and it ends by itself, long before
// the time limit would kill it (a wrapper that outlives it notes how it
// ended), and the archive fails; in the worker and in an archiver started
// as a program. A ZOO whose first entry's next pointer points at itself
// (which grew lsar to gigabytes) is refused by the ZOO reader itself and
// reaches no tool.
TEST(AddressLimit, AToolThatGrowsWithoutEndIsEndedSoon) {
  TempDir d;
  std::string other = d / "other";
  testsupport::InstallCopy(other);
  std::string odd = d / "ODD.ZOO", loop = d / "LOOP.ZOO";
  testsupport::WriteZoo(loop, {{"FILE_ID.DIZ", "Round and round\r\n"}});
  std::string bytes = ReadFile(loop);
  // The archive header says where the first entry lies; its method and its
  // next pointer follow the entry's tag and type.
  uint32_t first = 0;
  std::memcpy(&first, bytes.data() + 24, 4);
  ASSERT_LT(first + 10u, bytes.size());
  std::string strange = bytes;
  strange[first + 5] = 7;
  WriteFile(odd, strange);
  std::memcpy(bytes.data() + first + 6, &first, 4);
  WriteFile(loop, bytes);
  std::string lsar = d / "lsar", ends = d / "ends";
  WriteFile(lsar,
            "#!/bin/bash\n(x=$(head -c 700000000 /dev/zero | tr '\\0' a); "
            "echo ${#x}) >/dev/null 2>&1\necho $? >>'" +
                ends + "'\nexit 1\n");
  chmod(lsar.c_str(), 0755);
  const struct {
    const char* route;
    std::map<std::string, std::string> env;
    int code;  // an interpreter of the user's has no failure read
  } routes[] = {
      {"in the worker", {}, 1},
      {"in a started archiver", {{"COMSPEC", other + "/COMMAND.COM"}}, 0},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.route);
    for (const std::string& zoo : {odd, loop}) {
      SCOPED_TRACE(zoo);
      TempDir a;
      std::string area = a / "area";
      fs::create_directories(area);
      fs::copy_file(zoo, area + "/A.ZOO");
      std::remove(ends.c_str());
      Options o;
      o.cwd = area;
      o.env = route.env;
      o.env["TULVEK_LSAR"] = lsar;
      Result r = testsupport::Run({"/usr/bin/timeout", "-s", "KILL", "100",
                                   testsupport::Tulvek(), "*.ZOO"},
                                  o);
      EXPECT_EQ(r.exit_code, route.code) << r.err;
      EXPECT_TRUE(Has(r.err, "A.ZOO")) << r.out << r.err;
      std::string ended = ReadFile(ends);
      if (zoo == loop) {
        EXPECT_EQ(ended, "");  // no tool started
      } else {
        EXPECT_FALSE(ended.empty());
        std::istringstream codes(ended);
        for (std::string code; std::getline(codes, code);)
          EXPECT_NE(code, "0") << ended;  // its allocation was refused
      }
      EXPECT_FALSE(Has(ReadFile(area + "/FILES.BBS"), "Round and round"));
    }
  }
}

// The limit is the worker's and the tools' alone: tulvek itself and a
// program of the user's run with the limits they were given.
TEST(AddressLimit, InTheWorkerAndItsToolsOnly) {
  TempDir d;
  std::string area = d / "area";
  fs::create_directories(area);
  MakeArj(d, area + "/A.ARJ", "An ARJ archive\r\n");
  // arj and a user's interpreter, each noting its own limit first.
  std::string arj = d / "arj", shell = d / "shell";
  WriteFile(arj, "#!/bin/sh\ngrep 'Max address space' /proc/$$/limits >'" +
                     d.path() + "/arj.limits'\nexec /usr/bin/arj \"$@\"\n");
  WriteFile(shell, "#!/bin/sh\ngrep 'Max address space' /proc/$$/limits >'" +
                       d.path() + "/shell.limits'\n");
  chmod(arj.c_str(), 0755);
  chmod(shell.c_str(), 0755);
  Options o;
  o.cwd = area;
  o.env = testsupport::PauseAt(d.path(), "arj.extract");
  o.env["TULVEK_ARJ"] = arj;
  {
    Background run({testsupport::Tulvek(), "*.ARJ"}, o);
    ASSERT_TRUE(testsupport::Reached(d.path(), "arj.extract"));
    std::vector<pid_t> workers = Children(run.pid());
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(AddressLimit(run.pid()), "unlimited");
#ifdef TULVEK_SANITIZE
    GTEST_LOG_(INFO) << "sanitizer build: the worker runs without the limit";
    EXPECT_EQ(AddressLimit(workers[0]), "unlimited");
#else
    EXPECT_EQ(AddressLimit(workers[0]), "536870912");
#endif
    testsupport::Release(d.path(), "arj.extract");
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  EXPECT_TRUE(Has(ReadFile(d / "arj.limits"), " 536870912 "))
      << ReadFile(d / "arj.limits");

  Options u;
  u.cwd = area;
  u.env["COMSPEC"] = shell;
  testsupport::Run({testsupport::Tulvek(), "*.ARJ"}, u);
  EXPECT_TRUE(Has(ReadFile(d / "shell.limits"), " unlimited "))
      << ReadFile(d / "shell.limits");
}

// --- The tools' private directories -----------------------------------------

// A stop while arj works in its private directory, in the worker or in an
// archiver started through an interpreter of the user's: the directory is
// gone when the run has ended, and the run ends with the Ctrl-Break stop.
TEST(PrivateDirs, NoneIsLeftAfterAStop) {
  TempDir d;
  std::string other = d / "other";
  testsupport::InstallCopy(other);
  const struct {
    const char* route;
    std::map<std::string, std::string> env;
  } routes[] = {
      {"in the worker", {}},
      {"in a started archiver", {{"COMSPEC", other + "/COMMAND.COM"}}},
  };
  for (const auto& route : routes) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(route.route) + ", " + strsignal(sig));
      TempDir a;
      std::string area = a / "area", tmp = a / "tmp";
      fs::create_directories(area);
      fs::create_directories(tmp);
      MakeArj(a, area + "/A.ARJ", "An ARJ archive\r\n");
      const std::string old = NameLine("OLD.ZIP", "listed before");
      WriteFile(area + "/FILES.BBS", old);
      Options o;
      o.cwd = area;
      o.env = testsupport::PauseAt(a.path(), "arj.extract");
      for (const auto& [k, v] : route.env) o.env[k] = v;
      o.env["TULVEK_TEST_TMPDIR"] = tmp;
      Background run({testsupport::Tulvek(), "*.ARJ"}, o);
      ASSERT_TRUE(testsupport::Reached(a.path(), "arj.extract"));
      std::vector<std::string> made = PrivateDirs(tmp);
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(made[0].rfind("tulvek-arj-", 0), 0u) << made[0];
      kill(run.pid(), sig);
      Result r = run.Wait();
      EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
      EXPECT_EQ(PrivateDirs(tmp), std::vector<std::string>{});
      EXPECT_EQ(ReadFile(area + "/FILES.BBS"), old);
    }
  }
}

// What a killed run left is removed by the next run, but only a directory
// of the user who runs it, whose lock file exists and is free, and without
// following a link; run by root and by another user.
TEST(PrivateDirs, TheNextRunRemovesOnlyItsOwnLeftOnes) {
  const bool root = geteuid() == 0;
  if (!root || !Exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root";
  for (uid_t runner : {uid_t(0), kNobody}) {
    SCOPED_TRACE("run by uid " + std::to_string(runner));
    TempDir d;
    chmod(d.path().c_str(), 0755);
    std::string area = d / "area", tmp = d / "tmp", outside = d / "outside";
    fs::create_directories(area);
    fs::create_directories(tmp);
    fs::create_directories(outside);
    chmod(area.c_str(), 0777);
    chmod(tmp.c_str(), 01777);
    WriteFile(area + "/NOTES.TXT", "x");
    WriteFile(outside + "/KEEP", "not the run's");
    const uid_t other = runner == 0 ? kNobody : 0;
    // A process that has ended, and one alive (this test's).
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    testsupport::ExitCodeOf(ended);
    const std::string gone_aside =
        ".tulvek-" + std::to_string(ended) + "-gone01";
    const std::string live_aside =
        ".tulvek-" + std::to_string(getpid()) + "-live01";
    const std::string other_aside =
        ".tulvek-" + std::to_string(ended) + "-othr01";

    enum Lock { kFree, kHeld, kNone };
    const struct {
      const char* name;
      uid_t owner;
      Lock lock;
      bool link;  // the entry is a link to such a directory
      bool removed;
    } cases[] = {
        {"tulvek-arj-free01", runner, kFree, false, true},
        {"tulvek-arj-held01", runner, kHeld, false, false},
        {"tulvek-arj-none01", runner, kNone, false, false},
        {"tulvek-arj-other1", other, kFree, false, false},
        {"tulvek-arj-link01", runner, kFree, true, false},
        {"tulvek-arjfree001", runner, kFree, false, false},  // not our name
        // Under the hidden name of a process at work on it: removed only
        // when that process has gone.
        {gone_aside.c_str(), runner, kNone, false, true},
        {live_aside.c_str(), runner, kNone, false, false},
        {other_aside.c_str(), other, kNone, false, false},
        {".tulvek-x-gone01", runner, kNone, false, false},  // not our name
    };
    std::vector<int> held;
    for (const auto& c : cases) {
      std::string dir =
          c.link ? d / (std::string(c.name) + ".target") : tmp + "/" + c.name;
      fs::create_directories(dir + "/out");
      WriteFile(dir + "/in", "left");
      // A link inside to what is not the run's: removed, its target kept.
      fs::create_directory_symlink(outside, dir + "/out/escape");
      if (c.lock != kNone) WriteFile(dir + "/LOCK", "");
      for (const char* p : {"", "/out", "/in", "/LOCK"}) {
        if (Exists(dir + p)) {
          ASSERT_EQ(lchown((dir + p).c_str(), c.owner, c.owner), 0) << dir + p;
        }
      }
      ASSERT_EQ(lchown((dir + "/out/escape").c_str(), c.owner, c.owner), 0);
      if (c.lock == kHeld) {
        int h = open((dir + "/LOCK").c_str(), O_RDWR);
        ASSERT_EQ(flock(h, LOCK_EX), 0);
        held.push_back(h);
      }
      if (c.link) {
        fs::create_directory_symlink(dir, tmp + "/" + c.name);
        ASSERT_EQ(lchown((tmp + "/" + c.name).c_str(), c.owner, c.owner), 0);
      }
    }
    Options o;
    o.cwd = area;
    o.env["TULVEK_TEST_TMPDIR"] = tmp;
    std::vector<std::string> argv = {testsupport::Tulvek(), "NOTES.TXT"};
    if (runner != 0)
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534",
                                 "--regid=65534", "--clear-groups"});
    Result r = testsupport::Run(argv, o);
    for (int h : held) close(h);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::error_code ec;
      EXPECT_EQ(!fs::exists(fs::symlink_status(tmp + "/" + c.name, ec)),
                c.removed);
      if (c.link) {
        EXPECT_TRUE(Exists(d / (std::string(c.name) + ".target/in")));
      }
    }
    EXPECT_EQ(ReadFile(outside + "/KEEP"), "not the run's");
  }
}

// The names in `dir` that a private directory takes while it is made or
// taken apart: hidden, with the number of the process at work on it.
std::vector<std::string> AsideDirs(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind(".tulvek-", 0) == 0) found.push_back(n);
  }
  return found;
}

// A worker killed (a crash) just after it made its private directory, before
// the lock is in it, or while it takes the directory apart: what it left
// lies under a hidden name that tells its process, and the next run removes
// it, without following the link to the archive left in it.
TEST(PrivateDirs, AKillWhileOneIsMadeOrRemovedLeavesNoneForGood) {
  const struct {
    const char* point;
    std::vector<std::string> left;  // what the killed maker left inside
  } cases[] = {
      {"privdir.made", {}},
      {"privdir.aside", {"A.ARJ", "LOCK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    TempDir a;
    std::string area = a / "area", tmp = a / "tmp";
    fs::create_directories(area);
    fs::create_directories(tmp);
    MakeArj(a, area + "/A.ARJ", "An ARJ archive\r\n");
    Options o;
    o.cwd = area;
    o.env["TULVEK_TEST_TMPDIR"] = tmp;
    o.env["TULVEK_TEST_FAULT"] = c.point;
    Result killed = testsupport::Run({testsupport::Tulvek(), "*.ARJ"}, o);
    // The worker crashed: the archive failed, to be tried again.
    EXPECT_EQ(killed.exit_code, 1) << killed.out << killed.err;
    EXPECT_EQ(PrivateDirs(tmp), std::vector<std::string>{});
    std::vector<std::string> aside = AsideDirs(tmp);
    ASSERT_EQ(aside.size(), 1u);
    std::vector<std::string> inside;
    for (const auto& e : fs::directory_iterator(tmp + "/" + aside[0]))
      if (e.path().filename() != "out")
        inside.push_back(e.path().filename().string());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, c.left);

    o.env.erase("TULVEK_TEST_FAULT");
    Result next = testsupport::Run({testsupport::Tulvek(), "*.ARJ"}, o);
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(Exists(area + "/A.ARJ"));
    EXPECT_TRUE(Has(ReadFile(area + "/FILES.BBS"), "An ARJ archive"));
  }
}

// --- The work directory T -------------------------------------------------

// Two runs share a WORKPATH. A run that is just making T is never taken
// apart by the other: its T is made aside, lock and all, and comes into
// place whole; a T in place whose run lives ends the other run as before.
TEST(WorkDir, ALiveRunsTIsNeverRemoved) {
  TempDir d;
  std::string work = d / "work";
  fs::create_directories(work);
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG", "WORKPATH = " + work + "/\r\n");
  std::string one = d / "one", two = d / "two";
  for (const std::string& area : {one, two}) {
    fs::create_directories(area);
    WriteFile(area + "/NOTES.TXT", "x");
  }
  const std::string listed = NameLine("NOTES.TXT", kNodiz);
  auto made_aside = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work))
      names.push_back(e.path().filename().string());
    return names;
  };

  {
    // The first run held while its T is made, before it is in place.
    Options o;
    o.cwd = one;
    o.env = testsupport::PauseAt(d.path(), "rundir.aside");
    Background first({prog, "NOTES.TXT"}, o);
    ASSERT_TRUE(testsupport::Reached(d.path(), "rundir.aside"));
    std::vector<std::string> aside = made_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind("TVK", 0), 0u) << aside[0];
    EXPECT_TRUE(Exists(work + "/" + aside[0] + "/TULVEK-RUN.LOCK"));
    Options t;
    t.cwd = two;
    Result second = testsupport::Run({prog, "NOTES.TXT"}, t);
    EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_EQ(ReadFile(two + "/FILES.BBS"), listed);
    EXPECT_EQ(made_aside(), aside);
    testsupport::Release(d.path(), "rundir.aside");
    Result r = first.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(one + "/FILES.BBS"), listed);
    EXPECT_TRUE(made_aside().empty());
  }

  fs::remove(one + "/FILES.BBS");
  fs::remove(two + "/FILES.BBS");
  {
    // The first run held with its T in place: the second one ends with
    // error 5 and leaves that T alone.
    Options o;
    o.cwd = one;
    o.env = testsupport::PauseAt(d.path(), "list-compare");
    Background first({prog, "NOTES.TXT"}, o);
    ASSERT_TRUE(testsupport::Reached(d.path(), "list-compare"));
    ASSERT_TRUE(Exists(work + "/T/TULVEK-RUN.LOCK"));
    Options t;
    t.cwd = two;
    Result second = testsupport::Run({prog, "NOTES.TXT"}, t);
    EXPECT_EQ(second.exit_code, 5) << second.out << second.err;
    EXPECT_TRUE(Exists(work + "/T/TULVEK-RUN.LOCK"));
    testsupport::Release(d.path(), "list-compare");
    Result r = first.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(one + "/FILES.BBS"), listed);
    EXPECT_TRUE(made_aside().empty());
  }
}

}  // namespace
