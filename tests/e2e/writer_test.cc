// A board that writes the list while a run reads and replaces it by the
// settle rule (where no lease can be had): rewrites in place caught
// half-way, lines appended before and after the new list takes the old
// one's place, and a list that never stands still. The test is the board,
// acting while the run waits at its pause points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

const std::string kEntryA = "A.ZIP        About A\r\n              \r\n";
const std::string kEntryB = "B.ZIP        About B\r\n              \r\n";

// Appends bytes to a file, as a board adding a line does.
void Append(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
}

// The files a run leaves beside the list.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename();
    if (n.find(".new-") != std::string::npos ||
        n.find(".full-") != std::string::npos)
      names.push_back(n);
  }
  return names;
}

class writer : public testing::Test {
 protected:
  void SetUp() override {
    prog_ = InstallCopy(tmp_ / "prog");
    fs::create_directories(Area());
    fs::create_directories(Sync());
    opt_.cwd = Area();
    // One checkpoint only, after the last archive.
    opt_.env["TULVEK_TEST_CHECKPOINT_MS"] = "600000";
    // The settle rule, as where no lease can be had.
    opt_.env["TULVEK_TEST_NOLEASE"] = "1";
    Zip("A.ZIP", "About A\r\n");
    Zip("B.ZIP", "About B\r\n");
  }
  std::string Area() const { return tmp_ / "area"; }
  std::string List() const { return Area() + "/FILES.BBS"; }
  std::string Sync() const { return tmp_ / "sync"; }
  void Zip(const std::string& name, const std::string& diz) {
    MakeZip(Area() + "/" + name, {{"FILE_ID.DIZ", diz}}, tmp_.path());
  }
  Options At(const std::string& point) const {
    Options o = opt_;
    for (auto& [k, v] : PauseAt(Sync(), point)) o.env[k] = v;
    return o;
  }
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), prog_);
    return args;
  }
  // Lets the run go on from every further stop at `point`, calling `act`
  // first at each, until it ends; how many stops it made.
  int Drive(Background& run, const std::string& point,
            const std::function<void(int)>& act = {}) {
    pid_t pid = run.pid();
    std::string mark = Sync() + "/" + point + ".reached";
    int stops = 0;
    for (auto until =
             std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < until;) {
      if (unlink(mark.c_str()) == 0) {
        if (act) act(stops);
        ++stops;
        Release(Sync(), point);
      } else if (kill(pid, 0) != 0) {
        break;  // ended, and reaped
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return stops;
  }
  TempDir tmp_;
  std::string prog_;
  Options opt_;
};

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
TEST_F(writer, AListIsTakenOnlyOnceItStandsStill) {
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
    Background run(Args({"*.ZIP"}), At("list-settle"));
    int looks = Drive(run, "list-settle", [&](int stop) {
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
TEST_F(writer, TheArchivesAreReadWhileTheListSettles) {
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
    Background run(Args(c.args), At("import.extract,list-settle"));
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
TEST_F(writer, AppendedLinesAreCarriedIntoTheNewList) {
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
      Background run(Args(c.args), At("list-compare"));
      int looks = Drive(run, "list-compare", [&](int stop) {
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
      Background run(Args(c.args), At("list-renamed"));
      int stops = Drive(run, "list-renamed", [&](int) {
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
TEST_F(writer, WhatFollowsAnUnendedLastLine) {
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
    Background run(Args({"*.ZIP"}), At("list-compare"));
    int looks = Drive(run, "list-compare", [&](int stop) {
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
TEST_F(writer, AListThatNeverStandsStillEndsTheRunAfterTheBound) {
  opt_.env["TULVEK_TEST_RETRY_MS"] = "400";
  for (const char* point : {"list-settle", "list-compare"}) {
    SCOPED_TRACE(point);
    std::string now = "BUSY.ZIP     [00] counted\r\nA.ZIP        old a\r\n";
    WriteFile(List(), now);
    Background run(Args({"*.ZIP"}), At(point));
    int tries = Drive(run, point, [&](int stop) {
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

}  // namespace
