// The batch walk: filters, backup, temporary directory, log, /T and ESC,
// run on scratch file areas and compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

using namespace testsupport;

// "name" followed by the not-found text, as the writer makes it with the
// default settings.
std::string Processing(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += " Now...processing... " + n + "\r\n";
  return s;
}

std::string Header(const std::string& when) {
  return "\r " + when + "\r...Begin TULVEK\r\n";
}

// Sets a file's modification time to noon UTC of a date.
void SetDate(const std::string& path, int y, int m, int d, int hh = 12) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = hh;
  struct timespec ts[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

time_t MTime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtime;
}

// A private copy of the program (so that a TULVEK.CFG can lie beside it)
// and a file area to run it in, with the clock in UTC.
class walk : public testing::Test {
 protected:
  void SetUp() override {
    prog_ = InstallCopy(tmp_ / "prog");
    mkdir(Area().c_str(), 0755);
    opt_.cwd = Area();
    opt_.env["TZ"] = "UTC";
    // faketime would shift the files' own dates too.
    opt_.env["NO_FAKE_STAT"] = "1";
  }
  std::string Area() const { return tmp_ / "area"; }
  std::string At(const std::string& name) const { return Area() + "/" + name; }
  void Cfg(const std::string& text) {
    WriteFile(tmp_ / "prog/TULVEK.CFG", text);
  }
  void Files(const std::vector<std::string>& names) {
    for (const auto& n : names) WriteFile(At(n), "data of " + n);
  }
  // Runs the program; with `when`, on a clock that starts then.
  Result Tulvek(std::vector<std::string> args = {},
                const std::string& when = "") {
    args.insert(args.begin(), prog_);
    if (!when.empty()) args.insert(args.begin(), {"/usr/bin/faketime", when});
    return testsupport::Run(args, opt_);
  }
  // What the walk wrote to the console: everything after the run summary.
  static std::string Walked(const std::string& out) {
    std::size_t m = out.find("Matching files = ");
    if (m == std::string::npos) return "<no summary> " + out;
    std::size_t e = out.find("\r\n\r\n", m);
    return e == std::string::npos ? "<no summary end> " + out
                                  : out.substr(e + 4);
  }
  TempDir tmp_;
  std::string prog_;
  Options opt_;
};

TEST_F(walk, NoEntryMatchesTheMask) {
  Cfg("LOGFILE RUN.LOG\r\n");
  const std::string list = "A.ZIP        a\r\n";
  WriteFile(At("FILES.BBS"), list);
  Files({"A.ZIP"});
  Result r = Tulvek({"*.ARJ"}, "1995-03-14 15:07:00");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Walked(r.out), "");
  // The header starts with a lone CR and holds a second one before the
  // "Begin" text.
  EXPECT_EQ(ReadFile(At("RUN.LOG")),
            Header("1995 ! 3 ! 14   15:7") + "...End TULVEK!\r\n");
  // Nothing replaced: no backup.
  EXPECT_FALSE(Exists(At("FILES.BAK")));
  EXPECT_EQ(ReadFile(At("FILES.BBS")), list);
  EXPECT_FALSE(Exists(At("T")));
}

TEST_F(walk, NoListAtTheStart) {
  WriteFile(At("FILES.BAK"), "an older backup");
  Files({"B.TXT", "A.TXT"});
  Result r = Tulvek({"*.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Walked(r.out), Processing({"A.TXT", "B.TXT"}));
  EXPECT_EQ(ReadFile(At("FILES.BBS")), NotFound("A.TXT") + NotFound("B.TXT"));
  EXPECT_EQ(ReadFile(At("FILES.BAK")), "an older backup");
  EXPECT_FALSE(Exists(At("T")));
}

TEST_F(walk, FiltersAndTheLog) {
  Cfg("LOGFILE RUN.LOG\r\nDONTADOPT BAD.*\r\n");
  WriteFile(At("RUN.LOG"), "earlier run\r\n\x1a");
  const std::string list =
      "A.TXT        listed\r\nB.TXTX       another name\r\n";
  WriteFile(At("FILES.BBS"), list);
  Files({"A.TXT", "B.TXT", "BAD.TXT", "R.TXT", ".H.TXT", "C.ZIP"});
  chmod(At("R.TXT").c_str(), 0444);
  mkdir(At("SUB.TXT").c_str(), 0755);
  Result r = Tulvek({"/N", "*.TXT"}, "1995-03-14 09:05:00");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // Listed, never-process and directory entries are passed over; hidden
  // and read-only ones are processed like any other.
  EXPECT_EQ(Walked(r.out), Processing({".H.TXT", "B.TXT", "R.TXT"}));
  EXPECT_EQ(ReadFile(At("RUN.LOG")),
            "earlier run\r\n" + Header("1995 ! 3 ! 14   9:5") +
                "...Processing file : .H.TXT\r\n...Processing file : B.TXT\r\n"
                "...Processing file : R.TXT\r\n...End TULVEK!\r\n");
  EXPECT_EQ(ReadFile(At("FILES.BAK")), list);
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            list + NotFound(".H.TXT") + NotFound("B.TXT") + NotFound("R.TXT"));
}

TEST_F(walk, ReadOnlyListCountsAsMissing) {
  const std::string list = "A.TXT        listed\r\n";
  WriteFile(At("FILES.BBS"), list);
  chmod(At("FILES.BBS").c_str(), 0444);
  Files({"A.TXT"});
  Result r = Tulvek({"/N", "A.TXT"});
  // No backup, not found as listed, and the writer cannot create it.
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(Walked(r.out), Processing({"A.TXT"}) + testsupport::kErrorExit);
  EXPECT_FALSE(Exists(At("FILES.BAK")));
  EXPECT_EQ(ReadFile(At("FILES.BBS")), list);
}

TEST_F(walk, AgeFilterWithThirtyDayMonths) {
  Cfg("IGNOREOLDER 1\r\n");
  struct Run {
    const char* now;
    std::vector<std::pair<std::string, std::vector<int>>> files;
    std::vector<std::string> processed;
  } runs[] = {
      {"1995-02-01 12:00:00",
       {{"D0201.TXT", {1995, 2, 1}},
        {"D0131.TXT", {1995, 1, 31}},
        {"D0130.TXT", {1995, 1, 30}},
        {"D0129.TXT", {1995, 1, 29}}},
       {"D0130.TXT", "D0131.TXT", "D0201.TXT"}},
      {"1996-03-01 12:00:00",
       {{"E0229.TXT", {1996, 2, 29}}, {"E0301.TXT", {1996, 3, 1}}},
       {"E0301.TXT"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.now);
    std::vector<std::string> names;
    for (const auto& [name, d] : run.files) {
      Files({name});
      SetDate(At(name), d[0], d[1], d[2]);
    }
    Result r =
        Tulvek({std::string(1, run.files[0].first[0]) + "*.TXT"}, run.now);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Ignoring files older than 1 days!\r\n"),
              std::string::npos);
    EXPECT_EQ(Walked(r.out), Processing(run.processed));
  }
}

TEST_F(walk, TouchStampsTheProcessedEntry) {
  Files({"A.TXT", "B.TXT"});
  SetDate(At("A.TXT"), 2001, 5, 5);
  SetDate(At("B.TXT"), 2001, 5, 5);
  time_t b = MTime(At("B.TXT"));
  Result r = Tulvek({"/T", "A.TXT"}, "1995-02-01 12:00:00");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Walked(r.out), Processing({"A.TXT"}));
  struct tm t {};
  t.tm_year = 95;
  t.tm_mon = 1;
  t.tm_mday = 1;
  t.tm_hour = 12;
  time_t noon = timegm(&t);
  time_t a = MTime(At("A.TXT"));
  EXPECT_GE(a, noon);
  EXPECT_LT(a, noon + 60);
  EXPECT_EQ(a % 2, 0);
  EXPECT_EQ(MTime(At("B.TXT")), b);
  EXPECT_EQ(ReadFile(At("A.TXT")), "data of A.TXT");
}

TEST_F(walk, LeftoverTemporaryDirectoryEndsTheRun) {
  Cfg("LOGFILE RUN.LOG\r\n");
  const std::string list = "A.TXT        listed\r\n";
  WriteFile(At("FILES.BBS"), list);
  Files({"B.TXT"});
  // T holding a file that no run leaves there.
  mkdir(At("T").c_str(), 0755);
  WriteFile(At("T/KEEP.ME"), "x");
  Result r = Tulvek({}, "1995-03-14 15:07:00");
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(Walked(r.out), testsupport::kErrorExit);
  EXPECT_EQ(ReadFile(At("RUN.LOG")),
            Header("1995 ! 3 ! 14   15:7") + "...end with EROOR #5\r\n");
  EXPECT_FALSE(Exists(At("FILES.BAK")));
  EXPECT_EQ(ReadFile(At("FILES.BBS")), list);
  EXPECT_TRUE(Exists(At("T")));
}

TEST_F(walk, BackupIsAByteForByteCopy) {
  const std::string list = std::string(300, 'x') +
                           "\r\nA.TXT  a\nB.TXT  b\r\n\x1a"
                           "after";
  WriteFile(At("FILES.BBS"), list);
  Files({"NEW.TXT"});
  Result r = Tulvek({"NEW.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(At("FILES.BAK")), list);
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            std::string(300, 'x') +
                "\r\nA.TXT  a\r\nB.TXT  b\r\nafter\r\n"
                "NEW.TXT       File imported by TULVEK v0.9\r\n");
}

TEST_F(walk, EscWaitingBeforeTheFirstPass) {
  Cfg("LOGFILE RUN.LOG\r\n");
  const std::string list = "A.TXT        listed\r\n";
  WriteFile(At("FILES.BBS"), list);
  Files({"A.TXT", "B.TXT"});
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "TZ=UTC",
                                  "TERM=dumb"};
  // ESC is typed before the program starts.
  Result r = RunOnTerminal({prog_}, Area(), env,
                           [typed = false](const std::string&) mutable {
                             if (typed) return std::string();
                             typed = true;
                             return std::string("\x1b");
                           });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Matching files = "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Now...processing"), std::string::npos) << r.out;
  std::string log = ReadFile(At("RUN.LOG"));
  EXPECT_NE(log.find("\r...Begin TULVEK\r\n...End TULVEK!\r\n"),
            std::string::npos)
      << log;
  // ESC before the first change: no backup.
  EXPECT_FALSE(Exists(At("FILES.BAK")));
  EXPECT_EQ(ReadFile(At("FILES.BBS")), list);
  EXPECT_FALSE(Exists(At("T")));
}

}  // namespace
