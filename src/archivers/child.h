// A child program run by an engine: an argument vector, never a shell, its
// standard output on a pipe, input from /dev/null and errors discarded, a
// time limit after which it is killed, and an address-space limit
// (platform/limits_unix.h) set in it alone.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/testpoint.h"

namespace arc {

// A child that takes longer than this over one archive is stuck on it.
inline constexpr std::chrono::seconds kChildTime{60};

// Where and how a child runs: `dir` its current directory (empty: ours),
// `max_file` the largest file it may write (0: no limit; a write past it
// ends the child), `quiet` its standard output sent to /dev/null in place
// of the pipe. Quiet, the pipe only tells the child's end: a child that
// writes its output a few bytes at a time costs a wake-up per write on a
// pipe.
struct ChildSetup {
  std::string dir;
  uint64_t max_file = 0;
  bool quiet = false;
};

class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Start(const std::vector<std::string>& args, std::string& err,
             const ChildSetup& setup = {});
  // Reads up to n bytes; 0 at the end, -1 on an error or when the child ran
  // out of time (it is killed then).
  ssize_t Read(char* buf, std::size_t n);
  // Reads the output to its end, keeping at most `limit` bytes of it in
  // `text` (nullptr: none); false on an error, a timeout or more output.
  bool Drain(std::string* text, std::size_t limit);
  // Waits for the end; true when it exited with 0.
  bool Wait();
  void Kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
};

// The tool to run: `fallback`, or in the test builds the path the test knob
// `knob` names where it is set.
std::string Tool(dos::Knob knob, const char* fallback);

}  // namespace arc
