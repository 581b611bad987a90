// Pause and fault points of the test builds.
#include "platform/dos.h"
#include "platform/testpoint.h"

#ifdef TULVEK_TEST_HOOKS
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#endif

namespace dos {

#ifdef TULVEK_TEST_HOOKS
namespace {

// The variable names one point, or several separated by commas.
bool Armed(const char* var, std::string_view name) {
  const char* v = std::getenv(var);
  if (!v) return false;
  std::string_view names(v);
  for (std::size_t from = 0;;) {
    std::size_t comma = names.find(',', from);
    // With no comma left, `comma - from` is a huge count that substr cuts to the rest: "a,b" gives
    // "a" from 0, then "b" from 2. A trailing comma leaves `from` at the size, which substr still
    // accepts.
    if (names.substr(from, comma - from) == name) return true;
    if (comma == std::string_view::npos) return false;
    from = comma + 1;
  }
}

}  // namespace

void TestPoint(std::string_view name) {
  if (!Armed("TULVEK_TEST_PAUSE", name)) return;
  const char* dir = std::getenv("TULVEK_TEST_SYNC");
  std::string base =
      std::string(dir && *dir ? dir : ".") + "/" + std::string(name);
  std::string reached = base + ".reached", go = base + ".go";
  int fd = ::open(reached.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  while (::access(go.c_str(), F_OK) != 0) {
    // Polled each round, so that a stop signal noted during the pause is acted on without waiting
    // for the .go file.
    TakeStop();
    struct timespec ts = {0, 5'000'000};
    nanosleep(&ts, nullptr);
  }
  ::unlink(go.c_str());
}

void TestFault(std::string_view name) {
  if (Armed("TULVEK_TEST_FAULT", name)) std::abort();
  const char* v = std::getenv("TULVEK_TEST_NOMEM");
  if (!v) return;
  std::string_view want(v);
  long nth = 1;
  if (std::size_t at = want.find('@'); at != std::string_view::npos) {
    // `want` starts where `v` does, so `at` indexes both. Text that is no number gives 0, which
    // the count below never equals.
    nth = std::atol(v + at + 1);
    want = want.substr(0, at);
  }
  static long reached = 0;
  // Only a matching name advances the count, and it throws once: with "p@3" the first two calls
  // for p pass, the third throws, the fourth goes on.
  if (want == name && ++reached == nth) throw std::bad_alloc();
}

std::string TestKnob(Knob k) {
  // In the order of Knob's enumerators, whose values index this table.
  static constexpr const char* kVariables[] = {
      "TULVEK_TEST_CHILD_LIMIT",
      "TULVEK_TEST_NO_WORKER",
      "TULVEK_TEST_TMPDIR",
      "TULVEK_TEST_CHECKPOINT_MS",
      "TULVEK_TEST_RETRY_MS",
      "TULVEK_TEST_STATE_BUSY_MS",
      "TULVEK_TEST_NOLEASE",
      "TULVEK_TEST_LEASE_BREAK_S",
      "TULVEK_ARJ",
      "TULVEK_LSAR",
      "TULVEK_UNAR",
  };
  const char* v = std::getenv(kVariables[static_cast<int>(k)]);
  return v ? v : "";
}
#else
void TestPoint(std::string_view) {}
void TestFault(std::string_view) {}
std::string TestKnob(Knob) { return {}; }
#endif

}  // namespace dos
