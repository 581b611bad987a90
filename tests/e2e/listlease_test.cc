// A board that writes the list while a run reads and replaces it, under
// kernel leases: a writer whose open waits on the lease, one that holds the
// list open half-written across the run's read and its replace (one that
// rewrites it line by line among them), an appender, a line appended in two
// pieces, a rename over the list, a stop while a lease is held, a writer
// that keeps the replaced list open, and a user who may not lease the list.
// The run is held at its pause points; the board is the test, or a forked
// process told each step through a pipe, and a writer blocked on the lease
// is seen in /proc/locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/list_sharing.h"
#include "support/program_area.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

const std::string kOld = "OLD.ZIP      old\r\nA.ZIP        old a\r\n";
const std::string kLate = "LATE.ZIP     late\r\n";

// A board's writer in a process of its own. It opens the list with
// `flags` (waiting there while a lease holds it off), writes `pieces[0]`,
// and then each further piece when told to, closing the file only when
// `hold` is false or when told to end. It reports 'o' before the open, 'w'
// after each piece written, 'c' once the file is closed.
class Writer {
 public:
  Writer(const std::string& path, int flags, std::vector<std::string> pieces,
         bool hold = false)
      : pieces_(std::move(pieces)) {
    int up[2], down[2];
    if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // None of the test's descriptors is kept: the run's output pipes
      // close when the run ends.
      int u = fcntl(up[1], F_DUPFD, 100), d = fcntl(down[0], F_DUPFD, 100);
      dup2(u, 3);
      dup2(d, 4);
      close_range(5, ~0U, 0);
      Say('o');
      int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
      if (fd < 0) _exit(2);
      for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (i > 0 && !Told()) break;
        const std::string& p = pieces_[i];
        if (!p.empty() && write(fd, p.data(), p.size()) != ssize_t(p.size()))
          _exit(3);
        Say('w');
      }
      if (hold) Told();
      close(fd);
      Say('c');
      Told();
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    said_ = up[0];
    tell_ = down[1];
  }
  ~Writer() { End(); }
  pid_t pid() const { return pid_; }
  // The next report, waiting for it; 0 once the writer has ended.
  char Next() {
    char c = 0;
    return read(said_, &c, 1) == 1 ? c : 0;
  }
  void Go() { (void)!write(tell_, "g", 1); }
  // Waits until its open is held off by a lease: the kernel lists it as
  // the breaker of one.
  bool Blocked() {
    std::string me = " " + std::to_string(pid_) + " ";
    return WaitUntil([&] {
      std::string locks = ReadFile("/proc/locks");
      for (std::size_t at = locks.find("BREAKER"); at != std::string::npos;
           at = locks.find("BREAKER", at + 1)) {
        std::size_t end = locks.find('\n', at);
        if (locks.substr(at, end - at).find(me) != std::string::npos)
          return true;
      }
      return false;
    });
  }
  int End() {
    if (pid_ <= 0) return -1;
    close(tell_);
    int st = 0;
    waitpid(pid_, &st, 0);
    close(said_);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

 private:
  static void Say(char c) { (void)!write(3, &c, 1); }
  static bool Told() {
    char c;
    return read(4, &c, 1) == 1;
  }
  std::vector<std::string> pieces_;
  pid_t pid_ = -1;
  int said_ = -1, tell_ = -1;
};

// A writer whose open comes while the run holds the lease waits until the
// run lets go: the read, and the list the replace compares, are whole.
// What it then writes is carried into the new list, also when it wrote
// into the old file the new one had replaced. The lease signal that comes
// meanwhile does not end the run.
TEST_F(Leased, AWriterWhoseOpenWaitsOnTheLease) {
  struct Case {
    const char* what;
    int at;  // the how-manyth time the run holds a lease: 0 its read
  } cases[] = {{"during the read", 0}, {"during the replace", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    WriteFile(List(), kOld);
    std::unique_ptr<Writer> w;
    Background run(Args({"*.ZIP"}), Paused("list-leased"));
    auto stops = Drive(run, "list-leased", [&](const std::string&, int n) {
      if (n != c.at) return;
      w = std::make_unique<Writer>(List(), O_WRONLY | O_APPEND,
                                   std::vector<std::string>{kLate});
      ASSERT_EQ(w->Next(), 'o');
      ASSERT_TRUE(w->Blocked());
      // Held off: nothing of it has reached the list.
      EXPECT_EQ(ReadFile(List()), kOld);
    });
    Result r = run.Wait();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Next(), 'w');
    EXPECT_EQ(w->Next(), 'c');
    EXPECT_EQ(w->End(), 0);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stops["list-leased"], 2);
    EXPECT_EQ(ReadFile(List()),
              "OLD.ZIP      old\r\n" + kEntryA + kEntryB + kLate);
    EXPECT_EQ(ReadFile(Area() + "/FILES.BAK"), c.at == 0 ? kOld + kLate : kOld);
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }
}

// A board whose rewrite in place waited on the run's lease rewrites the
// old file after the new list took its place: the entries it changed there
// replace the run's by name, what it added is added, and the list is
// replaced again; the run's own entries stay.
TEST_F(Leased, ABoardsRewriteOfTheReplacedListIsTaken) {
  const std::string rewrite =
      "OLD.ZIP      old, raised by the board\r\nA.ZIP        old a\r\n"
      "NEWER.ZIP    uploaded meanwhile\r\n";
  WriteFile(List(), kOld);
  std::unique_ptr<Writer> w;
  Background run(Args({"--summary", "*.ZIP"}), Paused("list-leased"));
  auto stops = Drive(run, "list-leased", [&](const std::string&, int n) {
    if (n != 1) return;  // the replace's lease
    w = std::make_unique<Writer>(List(), O_WRONLY | O_TRUNC,
                                 std::vector<std::string>{rewrite});
    ASSERT_EQ(w->Next(), 'o');
    ASSERT_TRUE(w->Blocked());
  });
  Result r = run.Wait();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->End(), 0);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(stops["list-leased"], 3);  // read, replace, replace again
  EXPECT_EQ(ReadFile(List()), "OLD.ZIP      old, raised by the board\r\n" +
                                  kEntryA + kEntryB +
                                  "NEWER.ZIP    uploaded meanwhile\r\n");
  EXPECT_NE(r.err.find(": 2 files: 1 added, 1 replaced, 0 unchanged, "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(Area() + "/FILES.BAK"), kOld);
  EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
}

// A board that rewrites the list in place holds it open, half written,
// while the run would read it or replace it: the run backs off until the
// board has closed it and takes the whole of what it wrote, applying its
// entries to it. One that writes its list line by line is the same.
TEST_F(Leased, ABoardHoldingTheListOpenHalfWayIsWaitedFor) {
  std::vector<std::string> lines;
  std::string full;
  for (int i = 0; i < 40; ++i) {
    std::string l = i == 30
                        ? "A.ZIP        raised by the board\r\n"
                        : "F" + std::to_string(100 + i) + ".ZIP     entry " +
                              std::to_string(i) + "\r\n";
    lines.push_back(l);
    full += l;
  }
  std::string want;
  for (int i = 0; i < 40; ++i) want += i == 30 ? kEntryA : lines[i];
  want += kEntryB;
  const std::size_t half = full.size() / 2 + 7;  // within a line
  struct Case {
    const char* what;
    bool at_read;                     // else across the replace
    std::vector<std::string> pieces;  // the board's writes
  } cases[] = {
      {"half, then the rest, across the read",
       true,
       {full.substr(0, half), full.substr(half)}},
      {"half, then the rest, across the replace",
       false,
       {full.substr(0, half), full.substr(half)}},
      {"line by line across the replace", false, lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    WriteFile(List(), kOld);
    std::unique_ptr<Writer> board;
    auto start = [&] {
      board = std::make_unique<Writer>(List(), O_WRONLY | O_TRUNC, c.pieces);
      ASSERT_EQ(board->Next(), 'o');
      ASSERT_EQ(board->Next(), 'w');
    };
    auto finish = [&] {
      for (std::size_t i = 1; i < c.pieces.size(); ++i) {
        board->Go();
        ASSERT_EQ(board->Next(), 'w');
      }
      ASSERT_EQ(board->Next(), 'c');
    };
    if (c.at_read) start();
    Background run(Args({"*.ZIP"}), Paused("list-compare,list-busy"));
    int busy = 0;
    auto stops =
        Drive(run, "list-compare,list-busy", [&](const std::string& p, int n) {
          if (p == "list-compare" && n == 0 && !c.at_read) start();
          if (p == "list-busy" && n == 0) {
            ++busy;
            // Nothing of the half list was written over.
            EXPECT_EQ(ReadFile(List()), c.pieces[0]);
            finish();
          }
        });
    Result r = run.Wait();
    EXPECT_EQ(board->End(), 0);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(ReadFile(List()), want);
    // The backup is the list the replace displaced: the board's.
    EXPECT_EQ(ReadFile(Area() + "/FILES.BAK"), full);
    EXPECT_EQ(stops["list-compare"], c.at_read ? 1 : 2);
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }
}

// What a board appends, whole lines or a line in two pieces on either side
// of a checkpoint, reaches the list exactly once and whole: an unended
// piece stays last, the run's later entries before it, until its rest
// comes.
TEST_F(Leased, AppendsAreCarriedExactlyOnce) {
  opt_.env["TULVEK_TEST_CHECKPOINT_MS"] = "0";  // after each archive
  struct Case {
    const char* what;
    std::vector<std::string> appended;  // at each checkpoint's compare
    std::string want;
  } cases[] = {
      {"whole lines",
       {kLate, "NEXT.ZIP     next\n"},
       "OLD.ZIP      old\r\n" + kEntryA + kLate + kEntryB +
           "NEXT.ZIP     next\r\n"},
      {"a line in two pieces",
       {"LATE.ZIP     la", "te\r\n"},
       "OLD.ZIP      old\r\n" + kEntryA + kEntryB + kLate},
      {"a CR, then its LF",
       {"LATE.ZIP     late\r", "\n"},
       "OLD.ZIP      old\r\n" + kEntryA + kEntryB + kLate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    WriteFile(List(), kOld);
    Background run(Args({"*.ZIP"}), Paused("list-compare"));
    auto stops = Drive(run, "list-compare", [&](const std::string&, int n) {
      if (std::size_t(n) >= c.appended.size()) return;
      Writer w(List(), O_WRONLY | O_APPEND, {c.appended[n]});
      ASSERT_EQ(w.Next(), 'o');
      ASSERT_EQ(w.Next(), 'w');
      ASSERT_EQ(w.Next(), 'c');
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(stops["list-compare"], 2);
    EXPECT_EQ(ReadFile(List()), c.want);
    EXPECT_EQ(ReadFile(Area() + "/FILES.BAK"), kOld + c.appended[0]);
  }
}

// A board that renames its own new list over the list, before the run's
// compare or between that and the run's rename: the board's list is the
// base the run's entries are applied to, and the list is replaced again.
TEST_F(Leased, ABoardsRenameOverIsTheNewBase) {
  // The board's list no longer holds A.ZIP: counted against it, both
  // entries are new.
  const std::string board = "NEW.ZIP      from the board\r\n";
  for (const char* point : {"list-compare", "list-rename"}) {
    SCOPED_TRACE(point);
    NextCase();
    WriteFile(List(), kOld);
    Background run(Args({"--summary", "*.ZIP"}), Paused(point));
    auto stops = Drive(run, point, [&](const std::string&, int n) {
      if (n != 0) return;
      WriteFile(Area() + "/.board.tmp", board);
      ASSERT_EQ(rename((Area() + "/.board.tmp").c_str(), List().c_str()), 0);
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(stops[point], 2);
    EXPECT_EQ(ReadFile(List()), board + kEntryA + kEntryB);
    EXPECT_NE(r.err.find(": 2 files: 2 added, 0 replaced, 0 unchanged, 0 "
                         "kept, 0 without description, 0 failed\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(Area() + "/FILES.BAK"), board);
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }
}

// A stop while the run holds the lease lets go of it first and writes the
// list from the start, a writer that waited on the lease included.
TEST_F(Leased, AStopWhileALeaseIsHeld) {
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "a writer waiting" : "no writer");
    NextCase();
    WriteFile(List(), kOld);
    std::unique_ptr<Writer> w;
    Background run(Args({"*.ZIP"}), Paused("list-leased"));
    auto stops = Drive(run, "list-leased", [&](const std::string&, int n) {
      if (n != 1) return;  // the replace's lease
      if (waiting) {
        w = std::make_unique<Writer>(List(), O_WRONLY | O_APPEND,
                                     std::vector<std::string>{kLate});
        ASSERT_EQ(w->Next(), 'o');
        ASSERT_TRUE(w->Blocked());
      }
      kill(run.pid(), SIGTERM);
      stopped_ = true;
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
    EXPECT_GE(stops["list-leased"], 2);
    EXPECT_EQ(ReadFile(List()), "OLD.ZIP      old\r\n" + kEntryA + kEntryB +
                                    (waiting ? kLate : ""));
    if (w) {
      EXPECT_EQ(w->End(), 0);
    }
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }
}

// A writer that opened the list while the run replaced it and keeps it
// open past the bound: what it wrote into the replaced list by the run's
// end is carried over, a note says that later lines will not reach the
// list, and the run ends with code 1.
TEST_F(Leased, AWriterThatKeepsTheReplacedListOpen) {
  opt_.env["TULVEK_TEST_RETRY_MS"] = "300";
  WriteFile(List(), kOld);
  std::unique_ptr<Writer> w;
  Background run(Args({"*.ZIP"}), Paused("list-leased,list-old-busy"));
  Drive(run, "list-leased,list-old-busy", [&](const std::string& p, int n) {
    if (p == "list-leased" && n == 1) {
      w = std::make_unique<Writer>(List(), O_WRONLY | O_APPEND,
                                   std::vector<std::string>{kLate, "NEVER\r\n"},
                                   true);
      ASSERT_EQ(w->Next(), 'o');
      ASSERT_TRUE(w->Blocked());
    }
    if (p == "list-old-busy" && n == 0) {
      ASSERT_EQ(w->Next(), 'w');
    }
  });
  Result r = run.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("lines it writes later will not reach the list"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(List()),
            "OLD.ZIP      old\r\n" + kEntryA + kEntryB + kLate);
  w->Go();
  EXPECT_EQ(w->Next(), 'w');
}

// A list with a further hard link is copied over in place, under a write
// lease: while another program has it open (here a reader) the run backs
// off and tries again from its compare, and the copy is made once it has
// closed it. The other name sees the new list.
TEST_F(Leased, ACopyInPlaceWaitsForAWriteLease) {
  WriteFile(List(), kOld);
  ASSERT_EQ(link(List().c_str(), (Area() + "/LINKED.BBS").c_str()), 0);
  std::unique_ptr<Writer> reader;
  Background run(Args({"*.ZIP"}), Paused("list-compare,list-rename"));
  auto stops =
      Drive(run, "list-compare,list-rename", [&](const std::string& p, int n) {
        if (p == "list-rename" && n == 0) {
          reader = std::make_unique<Writer>(List(), O_RDONLY,
                                            std::vector<std::string>{""}, true);
          ASSERT_EQ(reader->Next(), 'o');
          ASSERT_EQ(reader->Next(), 'w');
        }
        if (p == "list-compare" && n == 1) {
          // Refused meanwhile: nothing copied yet.
          EXPECT_EQ(ReadFile(List()), kOld);
          reader->Go();
          ASSERT_EQ(reader->Next(), 'c');
        }
      });
  Result r = run.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stops["list-compare"], 2);
  const std::string want = "OLD.ZIP      old\r\n" + kEntryA + kEntryB;
  EXPECT_EQ(ReadFile(List()), want);
  EXPECT_EQ(ReadFile(Area() + "/LINKED.BBS"), want);
  EXPECT_EQ(Stat(List()).st_nlink, 2u);
  EXPECT_EQ(ReadFile(Area() + "/FILES.BAK"), kOld);
  EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
}

// A run that changes nothing writes nothing: the list and FILES.BAK keep
// their bytes and their modification times, and FILES.BAK keeps the list
// from before the last run that changed it.
TEST_F(Leased, AnUnchangedRerunWritesNothing) {
  WriteFile(List(), kOld);
  Result r = testsupport::Run(Args({"*.ZIP"}), opt_);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string list = ReadFile(List());
  ASSERT_EQ(list, "OLD.ZIP      old\r\n" + kEntryA + kEntryB);
  ASSERT_EQ(ReadFile(Area() + "/FILES.BAK"), kOld);
  struct stat l0 = Stat(List()), b0 = Stat(Area() + "/FILES.BAK");
  struct Case {
    const char* mask;
    const char* summary;
  } cases[] = {
      {"*.ZIP", ": 2 files: 0 added, 0 replaced, 2 unchanged, 0 kept, "},
      {"A.ZIP", ": 1 files: 0 added, 0 replaced, 1 unchanged, 0 kept, "},
      {"NONE.*", ": 0 files: 0 added, 0 replaced, 0 unchanged, 0 kept, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    r = testsupport::Run(Args({"--summary", c.mask}), opt_);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
    struct stat l1 = Stat(List()), b1 = Stat(Area() + "/FILES.BAK");
    EXPECT_EQ(ReadFile(List()), list);
    EXPECT_EQ(ReadFile(Area() + "/FILES.BAK"), kOld);
    EXPECT_EQ(l1.st_ino, l0.st_ino);
    EXPECT_EQ(l1.st_mtim.tv_sec, l0.st_mtim.tv_sec);
    EXPECT_EQ(l1.st_mtim.tv_nsec, l0.st_mtim.tv_nsec);
    EXPECT_EQ(b1.st_ino, b0.st_ino);
    EXPECT_EQ(b1.st_mtim.tv_nsec, b0.st_mtim.tv_nsec);
  }
}

// A kernel whose lease-break time is under 10 s leaves a read under a lease
// too little time: the run says so once and takes the settle rule.
TEST_F(Leased, AShortLeaseBreakTimeTakesTheSettleRule) {
  opt_.env["TULVEK_TEST_LEASE_BREAK_S"] = "5";
  WriteFile(List(), kOld);
  Background run(Args({"*.ZIP"}), Paused("list-settle,list-leased"));
  auto stops = Drive(run, "list-settle,list-leased");
  Result r = run.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.err,
                  "lease-break time is 5 s, under 10 s; the list is "
                  "read once it has stood still"),
            1)
      << r.err;
  EXPECT_GE(stops["list-settle"], 1);
  EXPECT_EQ(stops["list-leased"], 0);
  EXPECT_EQ(ReadFile(List()), "OLD.ZIP      old\r\n" + kEntryA + kEntryB);
}

// With /N the list is read, under the lease, before the first archive, and
// taken at once: no look after a wait.
TEST_F(Leased, OnlyNewReadsTheListFirstWithoutAWait) {
  WriteFile(List(), kOld);
  const std::string points = "list-read,import.extract,list-settle";
  Background run(Args({"*.ZIP", "/N"}), Paused(points));
  std::vector<std::string> order;
  Drive(run, points, [&](const std::string& p, int) { order.push_back(p); });
  Result r = run.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(order, (std::vector<std::string>{"list-read", "import.extract"}));
  EXPECT_EQ(ReadFile(List()), kOld + kEntryB);
}

// A user who neither owns the list nor may lease takes the settle rule,
// with one note; its copy in place, without a write lease, says so too.
TEST_F(Leased, AUserWhoCannotLeaseTakesTheSettleRule) {
  if (geteuid() != 0 || !Exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and /usr/bin/setpriv";
  chmod(tmp_.path().c_str(), 0755);
  chmod((tmp_ / "prog").c_str(), 0755);
  chmod(Area().c_str(), 0777);
  WriteFile(List(), kOld);
  chmod(List().c_str(), 0666);  // root's, open to all
  Options o = opt_;
  Result r =
      testsupport::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                        "--clear-groups", prog_, "*.ZIP"},
                       o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.err, "no lease can be had on it"), 1) << r.err;
  EXPECT_EQ(Count(r.err, "the list is read once it has stood still"), 1)
      << r.err;
  EXPECT_EQ(Count(r.err, "without a write lease"), 1) << r.err;
  EXPECT_EQ(ReadFile(List()), "OLD.ZIP      old\r\n" + kEntryA + kEntryB);
  EXPECT_EQ(Stat(List()).st_uid, 0u);
}

}  // namespace
