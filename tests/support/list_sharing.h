// The fixtures of the tests of a list shared with a board that writes it
// while a run reads and replaces it: the run held at its pause points, the
// board being the test (or a process it forks), under kernel leases or by
// the settle rule.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/program_area.h"

namespace testsupport {

inline const std::string kEntryA = "A.ZIP        About A\r\n              \r\n";
inline const std::string kEntryB = "B.ZIP        About B\r\n              \r\n";

// Appends bytes to a file, as a board adding a line does.
inline void Append(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
}

// The program's own copy and an area, as ProgramArea has them, and the
// board's side of the pause points.
class ListSharing : public ProgramArea {
 protected:
  std::string List() const { return At("FILES.BBS"); }
  // The run's options, held at `points` (a list as PauseAt takes it).
  Options Paused(const std::string& points) const {
    Options o = opt_;
    for (auto& [k, v] : PauseAt(Sync(), points)) o.env[k] = v;
    return o;
  }
  // Lets the run go on from every stop at one of `points` (a list as
  // PauseAt takes it), calling `act` with the point and how many stops
  // there were there before, until it ends. The stops, by point.
  std::map<std::string, int> Drive(
      Background& run, const std::string& points,
      const std::function<void(const std::string&, int)>& act = {}) {
    std::vector<std::string> names;
    for (std::size_t from = 0;;) {
      std::size_t comma = points.find(',', from);
      names.push_back(points.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    pid_t pid = run.pid();
    std::map<std::string, int> stops;
    for (auto until =
             std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < until;) {
      bool any = false;
      for (const auto& p : names) {
        if (unlink((Sync() + "/" + p + ".reached").c_str()) != 0) continue;
        any = true;
        if (act) act(p, stops[p]);
        ++stops[p];
        // A run stopped at the point goes on from there by itself.
        if (!stopped_) Release(Sync(), p);
        stopped_ = false;
      }
      if (any) continue;
      if (kill(pid, 0) != 0) break;  // ended, and reaped
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return stops;
  }
  // A fresh start for the next case: no mark of a point is left.
  void NextCase() {
    std::filesystem::remove_all(Sync());
    std::filesystem::create_directories(Sync());
  }
  // Drive at one point: `act` gets how many stops there were before; the
  // stops made there.
  int DriveAt(Background& run, const std::string& point,
              const std::function<void(int)>& act = {}) {
    return Drive(run, point, [&](const std::string&, int n) {
      if (act) act(n);
    })[point];
  }
  bool stopped_ = false;  // set by an act that stopped the run
};

// A.ZIP and B.ZIP in the area, and one checkpoint only, after the last
// archive: under leases.
class Leased : public ListSharing {
 protected:
  void SetUp() override {
    ListSharing::SetUp();
    opt_.env["TULVEK_TEST_CHECKPOINT_MS"] = "600000";
    Zip("A.ZIP", "About A\r\n");
    Zip("B.ZIP", "About B\r\n");
  }
};

// The same, by the settle rule, as where no lease can be had.
class Settled : public Leased {
 protected:
  void SetUp() override {
    Leased::SetUp();
    opt_.env["TULVEK_TEST_NOLEASE"] = "1";
  }
};

}  // namespace testsupport
