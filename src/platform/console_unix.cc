// The console: CP437 text on a UTF-8 terminal, and the notes on standard
// error.
#include <iconv.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

namespace {

bool Utf8Terminal(int fd) {
  if (!isatty(fd)) return false;
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* v : vars) {
    const char* val = std::getenv(v);
    // The first variable that is set and not empty decides alone: with LC_ALL=C, a LANG of
    // en_US.UTF-8 is not looked at.
    if (val && *val) {
      std::string s = val;
      for (char& c : s) c = Lower(c);
      return s.find("utf-8") != std::string::npos ||
             s.find("utf8") != std::string::npos;
    }
  }
  return false;
}

// Built on the first call and kept; entry 0 stands for byte 0x80. A byte that cannot be converted,
// or all 128 when iconv_open fails, becomes "?".
const std::vector<std::string>& HighGlyphs() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t(128);
    iconv_t cd = iconv_open("UTF-8", "CP437");
    for (int i = 0; i < 128; ++i) {
      char in = char(0x80 + i);
      char out[8];
      char* ip = &in;
      char* op = out;
      std::size_t il = 1, ol = sizeof out;
      if (cd != iconv_t(-1) && iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1))
        t[std::size_t(i)].assign(out, std::size_t(op - out));
      else
        t[std::size_t(i)] = "?";
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    return t;
  }();
  return table;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string r;
  r.reserve(bytes.size());
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    // ASCII, control characters included, passes unchanged. Byte 0x82 takes entry 2, an e with
    // acute accent, and grows to two bytes.
    if (u < 0x80)
      r += c;
    else
      r += HighGlyphs()[u - 0x80];
  }
  return r;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

namespace {

void (*g_before_output)() = nullptr;
// The process that installed it: a process cloned from it (the worker)
// holds a copy of what the console held back, which is not its to write.
pid_t g_output_pid = 0;

const bool g_output_at_fork = pthread_atfork(FlushConsoleFirst, nullptr, [] {
                                // A forked child of the run starts with nothing
                                // held back (written out just before the fork)
                                // and writes its own console.
                                g_output_pid = getpid();
                              }) == 0;

}  // namespace

void BeforeStandardOutput(void (*flush)()) {
  (void)g_output_at_fork;
  g_before_output = flush;
  g_output_pid = getpid();
}

void FlushConsoleFirst() {
  if (g_before_output && getpid() == g_output_pid) g_before_output();
}

bool HostReadyForCommand(bool redirected) {
  if (!redirected) FlushConsoleFirst();
  return HostInCurrentDir() == 0;
}

int ConsoleWrite(int fd, const char* data, std::size_t n) {
  // Settled at the first call, so redirecting either descriptor later does not change the choice.
  // Entry 0 only fills the place of standard input, letting fd serve as the index.
  static const bool utf8[3] = {false, Utf8Terminal(1), Utf8Terminal(2)};
  if (fd >= 1 && fd <= 2 && utf8[fd]) {
    std::string s = Cp437ToUtf8(std::string_view(data, n));
    return Write(fd, s.data(), s.size());
  }
  return Write(fd, data, n);
}

void Warn(std::string_view name, std::string_view what) {
  WarnOf(ShownName(name), what);
}

void WarnOf(std::string_view subject, std::string_view what) {
  NoteText("warning: " + Printable(subject) + ": " + std::string(what));
}

}  // namespace dos
