// Running the built programs in scratch file areas.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Result {
  int exit_code = -1;  // 128 + signal when killed
  std::string out;     // standard output, exact bytes
  std::string err;
};

struct Options {
  std::string cwd;
  // Variables set for the child on top of a clean environment (PATH, HOME,
  // LANG=C). A value of "\x01unset" removes an inherited one.
  std::map<std::string, std::string> env;
  std::string stdin_data;
  // Called with the child's pid right after it has started.
  std::function<void(pid_t)> on_start;
};

// Runs argv[0] (a host path) with the arguments and waits.
Result Run(const std::vector<std::string>& argv, const Options& opt = {});

// Runs argv[0] in the background (a thread waits for it), so that a test
// can act while it runs: hold it at a pause point (platform/testpoint.h),
// signal it, change its files.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv,
                      const Options& opt = {});
  ~Background();  // waits for the child
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  pid_t pid();    // waits until the child has started
  Result Wait();  // waits for its end; once

 private:
  std::promise<pid_t> started_;
  std::shared_future<pid_t> pid_;
  std::future<Result> result_;
  bool waited_ = false;
};

// How long a test waits for something that is bound to happen, a program
// reaching a point or ending: long enough for any load the machine is under,
// so that only a program that never gets there fails the wait.
inline constexpr int kPatienceMs = 300000;

// Waits until `done` holds, looking every few milliseconds; false when it
// still does not after `ms` milliseconds.
bool WaitUntil(const std::function<bool()>& done, int ms = kPatienceMs);
// Waits until `path` exists; false on a time-out.
bool WaitForFile(const std::string& path, int ms = kPatienceMs);
// Waits until no process is left that was started with `dir` as its sync
// directory (TULVEK_TEST_SYNC): a program and every child it left behind
// have ended. False on a time-out, as when one waits at a pause point.
bool NoneLeftWithSync(const std::string& dir, int ms = kPatienceMs);
// The environment that holds the program at pause point `name`, with the
// sync files in `dir`.
std::map<std::string, std::string> PauseAt(const std::string& dir,
                                           const std::string& name);
// Waits until the program has reached pause point `name` (false on a
// time-out), removing the mark.
bool Reached(const std::string& dir, const std::string& name);
// Lets it go on from there.
void Release(const std::string& dir, const std::string& name);

// Runs argv[0] on a pseudo-terminal of its own, in raw mode, in `cwd` with
// exactly the variables `env` ("NAME=VALUE"). `type` is asked before the
// start and after each piece of output, with all the output so far; what it
// returns is typed on the terminal. The result holds everything printed.
Result RunOnTerminal(
    const std::vector<std::string>& argv, const std::string& cwd,
    const std::vector<std::string>& env,
    const std::function<std::string(const std::string&)>& type);

// ESC typed at a run on a terminal as it announces its `at`th archive. The
// run must be held at each archive's extraction (PauseAt(sync,
// "import.extract")): each announced archive is let go only once the test
// has seen it, so that the run cannot get ahead of the ESC. The typing
// function for RunOnTerminal; afterwards `sent` tells that ESC was typed,
// and `lost` that an announced archive never reached the point.
struct EscAtArchive {
  std::string sync;
  int at = 5;
  bool sent = false;
  bool lost = false;
  int let_go = 0;
  std::string operator()(const std::string& out);
};

// Runs `fn` in a forked child with standard output captured; the child
// ends with exit code 0 when `fn` returns.
Result InChild(const std::function<void()>& fn);

// What lstat finds at `path`; all zero when nothing is there.
struct stat Stat(const std::string& path);

// How many times `needle` stands in `hay`, overlaps counted.
int Count(const std::string& hay, const std::string& needle);

// A stand-in interpreter, written into `dir` as rec.sh, that notes each
// command text it is given, whole, in `dir`/texts and hands it on to the real
// COMMAND.COM.
std::string Recorder(const std::string& dir);

// Waits for the child `pid` to end: its exit code, or 128 + the signal that
// ended it.
int ExitCodeOf(pid_t pid);

// Runs a host tool in `cwd` that must succeed (a test fails when it does not).
void MustRun(const std::string& cwd, const std::vector<std::string>& argv);

// Where the test copies of tulvek, COMMAND.COM and the archivers lie (built
// with the test hooks; the build root's own programs read none of them).
std::string BuildDir();
std::string SourceDir();
std::string Tulvek();  // path of the built program

// Runs tulvek (or `prog`) with `args`, ended by force should it hang.
Result RunTulvek(const std::vector<std::string>& args, const Options& o,
                 const std::string& prog = Tulvek());

// Whether `hay` holds `needle`.
inline bool Has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// The archives made by the period DOS programs: a set kept outside the
// project (the build's TULVEK_FIXTURES_DIR, by default
// ../shared/fixtures/archives beside the source tree) and read from there,
// never copied in. FixturePath names archive `name` there; MissingFixture
// gives the path of the first of `names` that is missing, or "".
std::string FixturesDir();
std::string FixturePath(const std::string& name);
std::string MissingFixture(const std::vector<std::string>& names);

// The real description files of the same set (the build's
// TULVEK_REALDIZ_DIR, by default ../shared/realdiz beside the source tree),
// read from there: the paths of the .DIZ files in name order, none when the
// set is missing.
std::string RealDizDir();
std::vector<std::string> RealDizFiles();

// A locale that is neither C nor C.UTF-8, for a test that shows a result
// does not depend on the user's locale: built into `dir` with localedef, so
// that the name returned finds it with LOCPATH set to `dir`. "" where the
// host cannot build one (no localedef or no locale sources).
std::string MakeLocale(const std::string& dir);

// Skips the running test, naming the file, when one of the named archives
// is missing, so that a clone without the set still passes its tests. For a
// test body (or a function returning void).
#define SKIP_WITHOUT_FIXTURES(...)                        \
  if (const std::string missing_fixture_ =                \
          ::testsupport::MissingFixture({__VA_ARGS__});   \
      missing_fixture_.empty()) {                         \
  } else /* an else of the caller's cannot attach here */ \
    GTEST_SKIP() << "missing fixture: " << missing_fixture_

// A scratch directory removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// A scratch file area, `area` in a fresh directory `d`, and the options that
// run a program there.
struct ScratchArea {
  TempDir d;
  std::string area = d / "area";
  Options opt;
  ScratchArea();
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);

// A private copy of the program and its DOS directory, so that a test can
// give it a TULVEK.CFG of its own. Returns the copied program's path.
std::string InstallCopy(const std::string& dir);

}  // namespace testsupport
