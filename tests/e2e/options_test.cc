// The Linux options of a nightly job: --quiet, several areas in one run
// (--area), "--" as the end of the options, the note for a single-dash
// argument, and --help with the options after the help screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

using namespace testsupport;

const std::string kOptions =
    "\r\n"
    "Options, before the mask and the switches:\r\n"
    "  --config=FILE  read FILE in place of TULVEK.CFG (also --config FILE)\r\n"
    "  --area=DIR     run in the file area DIR (also --area DIR);\r\n"
    "                 repeatable: each area in turn, with the last --config\r\n"
    "                 before it\r\n"
    "  --board        run every AREA of the configuration file in turn, "
    "each\r\n"
    "                 with the lines before the first AREA and its own\r\n"
    "                 section\r\n"
    "  -q, --quiet    nothing on standard output; notes and errors stay on\r\n"
    "                 standard error\r\n"
    "  --summary      one line per area on standard error: its counts\r\n"
    "  --prune[=all|show]  take out the entries of files gone from the area\r\n"
    "                 (also PRUNE); =all even more than half, =show only\r\n"
    "                 says them; --no-prune turns it off\r\n"
    "  --dry-run      say what would change, with the counts; write nothing\r\n"
    "  --changed      pass over the archives unchanged since their entries\r\n"
    "                 were written (ONLYCHANGED); --no-changed: do not\r\n"
    "  --dupes[=noentry]  note archives of the same content as another, in\r\n"
    "                 this area or any the state holds (DUPES); with\r\n"
    "                 noentry one found later gets no entry; --no-dupes: do\r\n"
    "                 not\r\n"
    "  --state=FILE   the state database of --changed and --dupes\r\n"
    "                 (STATEFILE; also --state FILE)\r\n"
    "  --summary=changes  the line only for an area where something\r\n"
    "                 was added, replaced, written without description or\r\n"
    "                 failed, or that stopped\r\n"
    "  --help         this screen\r\n"
    "  --version      the version\r\n"
    "  --             the end of the options: what follows is the mask and\r\n"
    "                 the switches\r\n"
    "\r\n"
    "RAR, 7-Zip and PAK archives are checked when TULVEK.CFG says so,\r\n"
    "one type a line: ALSOCHECK = RAR, ALSOCHECK = 7Z, ALSOCHECK = PAK\r\n";

std::string Sample(const std::string& name) {
  return SourceDir() + "/examples/area/" + name;
}

// The log without its first record, the one with the start time.
std::string LogAfterStart(const std::string& log) {
  std::size_t p = log.find("...Begin TULVEK\r\n");
  return p == std::string::npos ? "<no start>" + log : log.substr(p);
}

// The areas of a small board, each in `root`: "a" with two new archives,
// "b" with a list holding an old entry and an archive with a description,
// "bad" whose temporary directory cannot be made (a T directory holding a
// file no run leaves is in its way: the error exit), "many" with `many`
// copies of one archive.
void MakeBoard(const std::string& root, int many = 0) {
  mkdir(root.c_str(), 0777);
  for (const char* d : {"a", "b", "bad", "many"})
    mkdir((root + "/" + d).c_str(), 0777);
  CopyFile(Sample("ZIPDEMO.ZIP"), root + "/a/ZIPDEMO.ZIP");
  CopyFile(Sample("LHMENU.LZH"), root + "/a/LHMENU.LZH");
  CopyFile(Sample("QWKNEWS.ARC"), root + "/b/QWKNEWS.ARC");
  WriteFile(root + "/b/FILES.BBS",
            NameLine("QWKNEWS.ARC", "[12] an old description"));
  CopyFile(Sample("ZIPDEMO.ZIP"), root + "/bad/ZIPDEMO.ZIP");
  mkdir((root + "/bad/T").c_str(), 0777);
  WriteFile(root + "/bad/T/KEEP.TXT", "in the way\r\n");
  for (int i = 0; i < many; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/many/A%03d.ZIP", i);
    CopyFile(Sample("ZIPDEMO.ZIP"), root + name);
  }
}

class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each area keeps its own log: a relative LOGFILE is taken in the area.
    WriteFile(Cfg(), "LOGFILE = RUN.LOG\r\nADDARCINFO\r\n");
  }
  std::string Cfg() const { return tmp_ / "board.cfg"; }
  Result Tulvek(std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), testsupport::Tulvek());
    Options o = opt_;
    o.cwd = cwd;
    return testsupport::Run(args, o);
  }
  TempDir tmp_;
  Options opt_;
};

// --quiet: nothing on standard output, and everything else as without it:
// the notes, the exit code, the list and the log. The help screens and the
// version still print.
TEST_F(OptionsTest, QuietSilencesStandardOutputOnly) {
  MakeBoard(tmp_ / "loud");
  // Two masks: a note on standard error.
  Result loud = Tulvek({"--config=" + Cfg(), "*.LZH", "*.*"}, tmp_ / "loud/a");
  ASSERT_EQ(loud.exit_code, 0) << loud.err;
  ASSERT_NE(loud.out, "");
  for (const char* quiet : {"-q", "--quiet"}) {
    SCOPED_TRACE(quiet);
    TempDir t;
    MakeBoard(t / "board");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{quiet, "--config=" + Cfg(), "*.LZH", "*.*"},
          {"--config=" + Cfg(), "*.LZH", quiet, "*.*"}}) {
      std::string area = t / "board/a";
      unlink((area + "/FILES.BBS").c_str());
      unlink((area + "/RUN.LOG").c_str());
      Result r = Tulvek(args, area);
      EXPECT_EQ(r.exit_code, loud.exit_code);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, loud.err);
      EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
                ReadFile(tmp_ / "loud/a/FILES.BBS"));
      EXPECT_EQ(LogAfterStart(ReadFile(area + "/RUN.LOG")),
                LogAfterStart(ReadFile(tmp_ / "loud/a/RUN.LOG")));
    }
  }
  // An error exit keeps its code; its console line goes too.
  Result bad = Tulvek({"-q", "--config=" + Cfg()}, tmp_ / "loud/bad");
  EXPECT_EQ(bad.exit_code, 5);
  EXPECT_EQ(bad.out, "");

  struct Shown {
    std::vector<std::string> args;
    std::string out;
  } shown[] = {
      {{"-q", "/?"}, kBanner + kHelp},
      {{"/N", "/?", "--quiet"}, kBanner + kHelp},
      {{"-q", "--help"}, kHelp + kOptions},
      {{"--quiet", "--version"}, "tulvek 0.9\n"},
  };
  for (const Shown& s : shown) {
    Result r = Tulvek(s.args, tmp_ / "loud/a");
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(s.args);
    EXPECT_EQ(r.out, s.out) << testing::PrintToString(s.args);
  }
}

// --area: each area runs as a run started in its directory would, one after
// the other, whatever the one before it ended with; the exit code is the
// highest an area gave.
TEST_F(OptionsTest, AreasRunAsSeparateRunsWould) {
  struct Case {
    std::vector<std::string> areas;  // relative to the board, "/" + absolute
    int code;
  } cases[] = {
      {{"a", "b"}, 0},
      {{"./b", "/a"}, 0},
      {{"a", "missing", "b"}, 3},
      {{"bad", "a"}, 5},
      {{"bad", "missing", "b"}, 5},
      {{"missing", "a"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.areas));
    TempDir t;
    std::string apart = t / "apart", together = t / "together";
    MakeBoard(apart);
    MakeBoard(together);

    // Each area on its own, for the bytes expected.
    std::string out, err;
    std::vector<std::string> args = {"--config=" + Cfg(), "*.*", "/N-"};
    for (const std::string& given : c.areas) {
      std::string dir = given[0] == '/' ? given.substr(1) : given;
      if (dir == "missing") {
        err +=
            "tulvek: warning: missing: cannot change into the area: No such "
            "file or directory\n";
        continue;
      }
      Result r = Tulvek(args, apart + "/" + dir);
      out += r.out;
      // In a run of several areas a note names its file with the area as
      // given.
      std::string shown = given[0] == '/' ? together + given : given;
      std::istringstream lines(r.err);
      for (std::string l; std::getline(lines, l);) {
        if (l.rfind("tulvek: ", 0) == 0 && l[8] != '/')
          l.insert(8, shown + "/");
        err += l + "\n";
      }
    }

    args = {"--config=" + Cfg()};
    for (const std::string& dir : c.areas)
      args.push_back("--area=" + (dir[0] == '/' ? together + dir : dir));
    args.insert(args.end(), {"*.*", "/N-"});
    Result r = Tulvek(args, together);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.out, out);
    // Notes that name a file name it in its own board.
    for (std::size_t i = err.find(apart); i != std::string::npos;
         i = err.find(apart, i + together.size()))
      err.replace(i, apart.size(), together);
    EXPECT_EQ(r.err, err);
    for (const char* dir : {"a", "b", "bad"}) {
      SCOPED_TRACE(dir);
      for (const char* file : {"FILES.BBS", "FILES.BAK"})
        EXPECT_EQ(ReadFile(together + "/" + dir + "/" + file),
                  ReadFile(apart + "/" + dir + "/" + file))
            << file;
      EXPECT_EQ(LogAfterStart(ReadFile(together + "/" + dir + "/RUN.LOG")),
                LogAfterStart(ReadFile(apart + "/" + dir + "/RUN.LOG")));
      EXPECT_EQ(Exists(together + "/" + dir + "/T"),
                Exists(apart + "/" + dir + "/T"));
    }
  }
}

// An area the user cannot enter is passed by with a note and code 5 (as
// root every directory can be entered: another user runs it).
TEST_F(OptionsTest, AnAreaThatCannotBeEnteredIsPassedBy) {
  if (geteuid() != 0 || !Exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and /usr/bin/setpriv";
  chmod(tmp_.path().c_str(), 0755);
  std::string prog = InstallCopy(tmp_ / "prog");
  MakeBoard(tmp_ / "board");
  for (const char* d : {"board", "board/a", "board/b"})
    chmod((tmp_ / d).c_str(), 0777);
  mkdir((tmp_ / "board/locked").c_str(), 0700);
  Options o;
  o.cwd = tmp_ / "board";
  Result r =
      testsupport::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                        "--clear-groups", prog, "--area=locked", "--area=a"},
                       o);
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_EQ(r.err,
            "tulvek: warning: locked: cannot change into the area: "
            "Permission denied\n");
  EXPECT_EQ(Count(r.out, "Press ESC to abort!!!!"), 1);
  EXPECT_TRUE(Has(ReadFile(tmp_ / "board/a/FILES.BBS"), "ZIPDEMO.ZIP"));
}

// Each area takes the last --config given before it, a relative one named
// from the starting directory; one after the last --area is for no area:
// a usage error before anything runs.
TEST_F(OptionsTest, EachAreaTakesTheLastConfigBeforeIt) {
  MakeBoard(tmp_ / "board");
  WriteFile(tmp_ / "board/five.cfg", "MAXLINES 5\r\n");
  WriteFile(tmp_ / "board/seven.cfg", "MAXLINES 7\r\n");
  Result r = Tulvek({"--config=five.cfg", "--area", "a", "--area=b", "--config",
                     "seven.cfg", "--area", "bad"},
                    tmp_ / "board");
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_EQ(Count(r.out, "  Max Lines = 5  "), 2) << r.out;
  EXPECT_EQ(Count(r.out, "  Max Lines = 7  "), 1) << r.out;
  EXPECT_EQ(r.out.rfind("  Max Lines = 7  "), r.out.find("  Max Lines = 7  "));
  EXPECT_GT(r.out.find("  Max Lines = 7  "), r.out.rfind("  Max Lines = 5  "));

  struct Bad {
    std::vector<std::string> args;
    std::string why;
  } bad[] = {
      {{"--area=a", "--config=five.cfg"},
       "--config after the last --area is for no area: give it before"},
      {{"--config=five.cfg", "--area=a", "--config=seven.cfg", "*.ZIP"},
       "--config after the last --area is for no area: give it before"},
      {{"--area=a", "--area="}, "--area needs a directory"},
      {{"--area=a", "--area"}, "--area needs a directory"},
  };
  // A board where nothing has run yet.
  MakeBoard(tmp_ / "new");
  WriteFile(tmp_ / "new/five.cfg", "MAXLINES 5\r\n");
  WriteFile(tmp_ / "new/seven.cfg", "MAXLINES 7\r\n");
  for (const Bad& b : bad) {
    SCOPED_TRACE(testing::PrintToString(b.args));
    Result u = Tulvek(b.args, tmp_ / "new");
    EXPECT_EQ(u.exit_code, 64);
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err, "tulvek: " + b.why + "\n" + kUsage);
    EXPECT_FALSE(Exists(tmp_ / "new/a/FILES.BBS"));
  }
  // An area's --config that does not open stops the run before any area.
  Result m =
      Tulvek({"--area=a", "--config=none.cfg", "--area=b"}, tmp_ / "new");
  EXPECT_EQ(m.exit_code, 66);
  EXPECT_EQ(m.out, "");
  EXPECT_FALSE(Exists(tmp_ / "new/a/FILES.BBS"));
}

// ESC typed in the first area ends the whole run: the next area is not
// started, and the code is that of an ESC, 0.
TEST_F(OptionsTest, EscInAnAreaEndsTheWholeRun) {
  MakeBoard(tmp_ / "board", 100);
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "TERM=dumb"};
  for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
  // Each archive is held at its extraction until the test has seen it
  // announced, so that the run cannot get ahead of the ESC typed at the
  // fifth.
  const std::string sync = tmp_ / "sync";
  std::filesystem::create_directories(sync);
  for (const auto& [k, v] : testsupport::PauseAt(sync, "import.extract"))
    env.push_back(k + "=" + v);
  testsupport::EscAtArchive esc{sync};
  Result r = RunOnTerminal({testsupport::Tulvek(), "--area=many", "--area=a"},
                           tmp_ / "board", env,
                           [&](const std::string& out) { return esc(out); });
  ASSERT_FALSE(esc.lost) << r.out;
  ASSERT_TRUE(esc.sent) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_LT(Count(r.out, " Now...processing... "), 100);
  EXPECT_EQ(Count(r.out, "Press ESC to abort!!!!"), 1) << r.out;
  EXPECT_FALSE(Exists(tmp_ / "board/a/FILES.BBS"));
  EXPECT_FALSE(Exists(tmp_ / "board/many/T"));
}

// A stop signal to the run ends the whole run with 255: passed on to the
// area being run, or taken between two areas; no further area starts.
TEST_F(OptionsTest, AStopSignalEndsTheWholeRun) {
  struct Case {
    const char* where;  // the pause point the run is held at
    int sig;
    bool first_done;  // whether the first area ended normally
  } cases[] = {
      {"archiver.extract", SIGTERM, false},
      {"archiver.extract", SIGINT, false},
      {"areas.next", SIGTERM, true},
      {"areas.next", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + " " + strsignal(c.sig));
    TempDir t;
    MakeBoard(t / "board");
    unlink((t / "board/a/LHMENU.LZH").c_str());
    Options o;
    o.cwd = t / "board";
    o.env = PauseAt(t.path(), c.where);
    Background run(
        {testsupport::Tulvek(), "--config=" + Cfg(), "--area=a", "--area=b"},
        o);
    ASSERT_TRUE(Reached(t.path(), c.where));
    kill(run.pid(), c.sig);
    // Should the signal be lost, the held program is let go after a while,
    // so that the test fails instead of waiting for ever.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 3000 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      while (!ended) {
        Release(t.path(), c.where);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    if (c.first_done) Release(t.path(), c.where);
    Result r = run.Wait();
    ended = true;
    watchdog.join();
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "Press ESC to abort!!!!"), 1) << r.out;
    EXPECT_EQ(Has(ReadFile(t / "board/a/RUN.LOG"), "...End TULVEK!"),
              c.first_done);
    EXPECT_EQ(Count(ReadFile(t / "board/a/FILES.BBS"), "ZIPDEMO.ZIP"),
              c.first_done ? 1 : 0);
    // The second area was never started.
    EXPECT_EQ(ReadFile(t / "board/b/FILES.BBS"),
              NameLine("QWKNEWS.ARC", "[12] an old description"));
    EXPECT_FALSE(Exists(t / "board/b/RUN.LOG"));
  }
}

// "--" ends the options; before it, a single-dash argument that is no
// option gets a note and is the mask, as the DOS command line takes it.
TEST_F(OptionsTest, DashDashAndSingleDashArguments) {
  mkdir((tmp_ / "empty").c_str(), 0777);
  const std::string kNote =
      ": not an option: DOS switches begin with / (as /N or /?); taken as the "
      "file mask\n";
  struct Case {
    std::vector<std::string> args;
    std::string mask, err;
    bool onlynewer = false;
  } cases[] = {
      {{"--", "*.ZIP"}, "*.ZIP", ""},
      {{"--", "/N"}, "*.*", "", true},
      {{"/N", "--", "-q"}, "-q", "", true},
      {{"--", "--help"}, "--help", ""},
      {{"--", "--bogus"}, "--bogus", ""},
      {{"--", "--"}, "--", ""},
      {{"-N"}, "-N", "tulvek: warning: -N" + kNote},
      {{"-h", "/N"}, "-h", "tulvek: warning: -h" + kNote, true},
      {{"-"}, "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Result r = Tulvek(c.args, tmp_ / "empty");
    EXPECT_EQ(r.exit_code, 0);
    // The area is empty: a mask given matches nothing, and says so.
    EXPECT_EQ(r.err, c.err + (c.mask == "*.*" ? ""
                                              : "tulvek: no file matches " +
                                                    c.mask + "\n"));
    EXPECT_NE(r.out.find("  Matching files = " + c.mask + "\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(c.onlynewer ? "OnlyNewFiles[x]" : "OnlyNewFiles[ ]"),
              std::string::npos);
  }
  // An unknown "--" option before it is still a usage error.
  Result u = Tulvek({"--bogus", "--", "*.ZIP"}, tmp_ / "empty");
  EXPECT_EQ(u.exit_code, 64);
  EXPECT_EQ(u.err, "tulvek: unknown option --bogus\n" + kUsage);
}

// --help: the help screen of /?, without the banner, then the options;
// /? is unchanged.
TEST_F(OptionsTest, HelpShowsTheHelpScreenThenTheOptions) {
  mkdir((tmp_ / "empty").c_str(), 0777);
  Result h = Tulvek({"--help"}, tmp_ / "empty");
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_EQ(h.out, kHelp + kOptions);
  EXPECT_EQ(h.err, "");
  Result q = Tulvek({"/?"}, tmp_ / "empty");
  EXPECT_EQ(q.exit_code, 0);
  EXPECT_EQ(q.out, kBanner + kHelp);
  // With areas, /? is shown once, where the run started.
  MakeBoard(tmp_ / "board");
  Result a = Tulvek({"--area=a", "--area=b", "/?"}, tmp_ / "board");
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_EQ(a.out, kBanner + kHelp);
  EXPECT_FALSE(Exists(tmp_ / "board/a/FILES.BBS"));
}

}  // namespace
