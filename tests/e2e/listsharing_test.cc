// A board that writes the list while a run reads and replaces it, by the
// settle rule, where no lease can be had: rewrites in place caught
// half-way, lines appended before and after the new list takes the old
// one's place, and a list that never stands still. Either way: a line added
// while the run rewrites the list is not lost, the entries not yet written
// are applied to the list as the board left it, and a rewrite in place
// within one tick of the read is caught. The run is held at its pause
// points; the board is the test. The lease's own cases are in
// listlease_test.cc.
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

// Writes `bytes` over the start of the file, in place: the same inode, and
// the same size when they are as long as what they replace.
void WriteInPlace(const std::string& path, const std::string& bytes,
                  off_t at = 0) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
  close(fd);
}

// Forty lines of a list, A.ZIP's entry among the last of them.
std::string FortyLines(const std::string& a) {
  std::string l;
  for (int i = 0; i < 40; ++i) {
    if (i == 30) l += a;
    l += "F" + std::to_string(100 + i) + ".ZIP     entry " + std::to_string(i) +
         "\r\n";
  }
  return l;
}

// The list as the board has it when the run first reads it, and what the
// board does while the run waits to look at it again.
TEST_F(Settled, AListIsTakenOnlyOnceItStandsStill) {
  const std::string full =
      FortyLines("A.ZIP        old a\r\n              more of a\r\n");
  const std::string half = full.substr(0, full.size() / 2 + 7);  // mid-line
  const std::string shorter = "A.ZIP        old a\r\nOLD.ZIP      old\r\n";
  const std::string late1 = "LATE1.ZIP    one\r\n",
                    late2 = "LATE2.ZIP    two\n";
  struct Case {
    const char* what;
    std::string first;                // at the first read
    std::string rewrite;              // the list rewritten at the first look
    std::vector<std::string> append;  // appended at the first looks
    int looks;
    std::string want;
  } cases[] = {
      {"half of a rewrite in place, the rest written during the wait",
       half,
       "",
       {full.substr(half.size())},
       2,
       FortyLines(kEntryA) + kEntryB},
      {"rewritten shorter during the wait, then standing still",
       full,
       shorter,
       {},
       2,
       kEntryA + "OLD.ZIP      old\r\n" + kEntryB},
      {"standing still", full, "", {}, 1, FortyLines(kEntryA) + kEntryB},
      // Grown by whole lines twice in a row: the second read is taken, and
      // what came after it is carried over after the run's entries.
      {"appended to at every look",
       full,
       "",
       {late1, late2},
       2,
       FortyLines(kEntryA) + late1 + kEntryB + "LATE2.ZIP    two\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(List(), c.first);
    Background run(Args({"*.ZIP"}), Paused("list-settle"));
    int looks = DriveAt(run, "list-settle", [&](int stop) {
      if (stop == 0 && !c.rewrite.empty()) WriteFile(List(), c.rewrite);
      if (std::size_t(stop) < c.append.size()) Append(List(), c.append[stop]);
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(looks, c.looks);
    EXPECT_EQ(ReadFile(List()), c.want);
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }
}

// The wait for the list to stand still goes on beside the archives' work:
// both archives are listed and extracted before the list is looked at
// again, and nothing is written before that look. Where the run leaves
// archives out because they are listed (/N), the look comes first.
TEST_F(Settled, TheArchivesAreReadWhileTheListSettles) {
  const std::string old = "OLD.ZIP      old\r\nA.ZIP        old a\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> order;
    std::string want;
  } cases[] = {
      {"every archive",
       {"*.ZIP"},
       {"import.extract", "import.extract", "list-settle"},
       "OLD.ZIP      old\r\n" + kEntryA + kEntryB},
      {"new ones only",
       {"*.ZIP", "/N"},
       {"list-settle", "import.extract"},
       old + kEntryB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(List(), old);
    Background run(Args(c.args), Paused("import.extract,list-settle"));
    pid_t pid = run.pid();
    std::vector<std::string> order;
    while (order.size() < c.order.size()) {
      std::string at;
      ASSERT_TRUE(WaitUntil([&] {
        for (const char* p : {"import.extract", "list-settle"}) {
          if (fs::exists(Sync() + "/" + p + ".reached")) at = p;
        }
        return !at.empty() || kill(pid, 0) != 0;
      }));
      if (at.empty()) break;  // ended
      order.push_back(at);
      if (at == "list-settle") {
        EXPECT_EQ(ReadFile(List()), old);
      }
      ASSERT_TRUE(Reached(Sync(), at));
      Release(Sync(), at);
    }
    EXPECT_EQ(order, c.order);
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(List()), c.want);
  }
}

// Lines a board appends while the run replaces the list: at the compare
// before the replacement (ended and unended ones, LF alone), and through a
// descriptor opened before, into the old file once the new one stands in
// its place. Every one of them follows the run's own entries, wherever
// those went.
TEST_F(Settled, AppendedLinesAreCarriedIntoTheNewList) {
  const std::string old = "OLD.ZIP      old\r\nA.ZIP        old a\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string entries;  // the list as the run alone leaves it
  } cases[] = {
      {"entries at the end",
       {"*.ZIP"},
       "OLD.ZIP      old\r\n" + kEntryA + kEntryB},
      {"entries put on top",
       {"*.ZIP", "/F"},
       kEntryB + kEntryA + "OLD.ZIP      old\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Before the replacement: three looks, the last finding only a line
    // that is not yet ended.
    WriteFile(List(), old);
    {
      Background run(Args(c.args), Paused("list-compare"));
      int looks = DriveAt(run, "list-compare", [&](int stop) {
        if (stop == 0)
          Append(List(), "LATE1.ZIP    one\r\nLATE2.ZIP    two\r\n");
        if (stop == 1)
          Append(List(), "LATE3.ZIP    three\nLATE4.ZIP    unended");
      });
      Result r = run.Wait();
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(looks, 3);
    }
    EXPECT_EQ(ReadFile(List()), c.entries +
                                    "LATE1.ZIP    one\r\nLATE2.ZIP    two\r\n"
                                    "LATE3.ZIP    three\r\n"
                                    "LATE4.ZIP    unended\r\n");

    // After it: the board's descriptor still names the old file; a line
    // written by name meanwhile lands in the new one by itself.
    WriteFile(List(), old);
    int held = open(List().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(held, 0);
    {
      Background run(Args(c.args), Paused("list-renamed"));
      int stops = DriveAt(run, "list-renamed", [&](int) {
        const std::string gone = "GONE.ZIP     through the old descriptor\r\n";
        EXPECT_EQ(write(held, gone.data(), gone.size()), ssize_t(gone.size()));
        Append(List(), "NAMED.ZIP    by name\r\n");
      });
      Result r = run.Wait();
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(stops, 1);
    }
    close(held);
    EXPECT_EQ(ReadFile(List()),
              c.entries +
                  "NAMED.ZIP    by name\r\n"
                  "GONE.ZIP     through the old descriptor\r\n");
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }
}

// What a board adds after a last line that was not ended, or ended by a
// CR alone: its line end is no line of its own, and more text on that line
// is no append but a change, for which the list is read again.
TEST_F(Settled, WhatFollowsAnUnendedLastLine) {
  const std::string late = "LATE.ZIP     late\r\n";
  struct Case {
    const char* what;
    std::string list, added, want;
  } cases[] = {
      {"its line end, then a line", "OLD.ZIP      old",
       "\r\nLATE.ZIP     late\r\n",
       "OLD.ZIP      old\r\n" + kEntryA + kEntryB + late},
      {"the LF after its CR, then a line", "OLD.ZIP      old\r",
       "\nLATE.ZIP     late\n",
       "OLD.ZIP      old\r\n" + kEntryA + kEntryB + late},
      {"more of that line", "OLD.ZIP      old", " and more\r\n",
       "OLD.ZIP      old and more\r\n" + kEntryA + kEntryB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(List(), c.list);
    Background run(Args({"*.ZIP"}), Paused("list-compare"));
    int looks = DriveAt(run, "list-compare", [&](int stop) {
      if (stop == 0) Append(List(), c.added);
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(ReadFile(List()), c.want);
  }
}

// A board that rewrites the list at every look: the run tries again,
// backing off, and gives up only when the bound of time is up (shortened
// here), with the list as the board left it.
TEST_F(Settled, AListThatNeverStandsStillEndsTheRunAfterTheBound) {
  opt_.env["TULVEK_TEST_RETRY_MS"] = "400";
  for (const char* point : {"list-settle", "list-compare"}) {
    SCOPED_TRACE(point);
    std::string now = "BUSY.ZIP     [00] counted\r\nA.ZIP        old a\r\n";
    WriteFile(List(), now);
    Background run(Args({"*.ZIP"}), Paused(point));
    int tries = DriveAt(run, point, [&](int stop) {
      now = "BUSY.ZIP     [" + std::to_string(10 + stop) +
            "] counted\r\nA.ZIP        old a\r\n";
      WriteFile(List(), now);
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.out.find("Runtime error 005 at "), std::string::npos) << r.out;
    EXPECT_GE(tries, 2);
    EXPECT_EQ(ReadFile(List()), now);
    EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
  }
}

// A BBS that adds a line to the list while a run rewrites it, held at the
// moment just before the new list would replace the old one.
TEST_F(ListSharing, ALineAddedDuringARewriteIsNotLost) {
  WriteFile(At("FILES.BBS"), "OLD.ZIP      old\r\n");
  WriteFile(At("NOTES.TXT"), "x");
  Options o = opt_;
  o.env["TULVEK_TEST_NOLEASE"] = "1";  // the settle rule's look again
  for (auto& [k, v] : PauseAt(Sync(), "list-compare")) o.env[k] = v;
  {
    Background run(Args({"NOTES.TXT"}), o);
    ASSERT_TRUE(Reached(Sync(), "list-compare"));
    WriteFile(At("FILES.BBS"), ReadFile(At("FILES.BBS")) +
                                   "LATE.ZIP     uploaded meanwhile\r\n");
    Release(Sync(), "list-compare");
    ASSERT_TRUE(Reached(Sync(), "list-compare"));  // looked at again
    Release(Sync(), "list-compare");
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out;
  }
  // The line was appended: it is carried over after the run's entry.
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            "OLD.ZIP      old\r\n" + NotFound("NOTES.TXT") +
                "LATE.ZIP     uploaded meanwhile\r\n");
  EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
}

// The entries a run has not yet written when another program changes the
// list are applied anew to the list as that program left it, in order: a
// line it added stays, and a counter it raised is the one carried over.
TEST_F(ListSharing, EntriesNotYetWrittenAreAppliedToTheChangedList) {
  Cfg("DLCOUNTER [00]\r\n");
  WriteFile(At("FILES.BBS"),
            "A.ZIP        [05] old a\r\n              more of a\r\n"
            "OLD.ZIP      [00] old\r\n");
  Zip("A.ZIP", "About A\r\n");
  Zip("B.ZIP", "About B\r\n");
  Options o = opt_;
  for (auto& [k, v] : PauseAt(Sync(), "list-compare")) o.env[k] = v;
  o.env["TULVEK_TEST_CHECKPOINT_MS"] = "600000";  // only after the last
  {
    Background run(Args({"*.ZIP"}), o);
    ASSERT_TRUE(Reached(Sync(), "list-compare"));
    // Both entries are still in memory only.
    EXPECT_EQ(ReadFile(At("FILES.BBS")),
              "A.ZIP        [05] old a\r\n              more of a\r\n"
              "OLD.ZIP      [00] old\r\n");
    WriteFile(At("FILES.BBS"),
              "LATE.ZIP     [00] uploaded meanwhile\n"
              "A.ZIP        [06] old a\r\n              more of a\r\n"
              "OLD.ZIP      [00] old\r\n");
    Release(Sync(), "list-compare");
    ASSERT_TRUE(Reached(Sync(), "list-compare"));  // written anew
    Release(Sync(), "list-compare");
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            "LATE.ZIP     [00] uploaded meanwhile\r\n"
            "A.ZIP        [06] About A\r\n              \r\n"
            "OLD.ZIP      [00] old\r\n"
            "B.ZIP        [00] About B\r\n              \r\n");
  EXPECT_EQ(Leftovers(Area()), std::vector<std::string>{});
}

// A board that counts a download twice in quick succession, rewriting the
// list in place each time: once just before the run reads the list, once
// just after, both within one tick of the clock where the file system's
// change times are that coarse. The size, the inode and perhaps the change
// time stay; the second count is still caught and carried over.
TEST_F(ListSharing, ARewriteInTheTickOfTheReadIsCaught) {
  Cfg("DLCOUNTER [00]\r\n");
  const std::string list = "A.ZIP        [06] old a\r\n";
  WriteFile(At("FILES.BBS"), list);
  Zip("A.ZIP", "About A\r\n");
  Options o = opt_;
  for (auto& [k, v] : PauseAt(Sync(), "list-open,list-read")) o.env[k] = v;
  std::atomic<bool> done = false;
  std::thread releaser;
  {
    Background run(Args({"A.ZIP"}), o);
    ASSERT_TRUE(Reached(Sync(), "list-open"));
    WriteInPlace(At("FILES.BBS"), "A.ZIP        [07]");
    Release(Sync(), "list-open");
    ASSERT_TRUE(Reached(Sync(), "list-read"));
    WriteInPlace(At("FILES.BBS"), "8", 15);
    Release(Sync(), "list-read");
    // The reads that follow go on unheld.
    releaser = std::thread([&] {
      while (!done) {
        for (const char* p : {"list-open", "list-read"})
          if (Exists(Sync() + "/" + p + ".reached")) {
            unlink((Sync() + "/" + p + ".reached").c_str());
            Release(Sync(), p);
          }
        usleep(2000);
      }
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  done = true;
  releaser.join();
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            "A.ZIP        [08] About A\r\n              \r\n");
}

}  // namespace
