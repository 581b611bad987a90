// Text files, the pending I/O error and the stops.
#include "runtime/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/dos.h"

namespace rt {

std::string Num(long long v) { return std::to_string(v); }

namespace {

constexpr std::size_t kBufSize = 1 << 16;
constexpr char kCtrlZ = 0x1A;

int g_pending = 0;
bool g_checks = true;
void (*g_stop_hook)() = nullptr;

// The program's last writes before a stop; a stop met inside them does
// not run them again.
void RunStopHook() {
  void (*hook)() = g_stop_hook;
  g_stop_hook = nullptr;
  if (hook) hook();
}

void (*g_end_hook)(int code) = nullptr;

// What the program says as it ends with `code` from a stop or a halt; run
// once.
void RunEndHook(int code) {
  void (*hook)(int) = g_end_hook;
  g_end_hook = nullptr;
  if (hook) hook(code);
}

// Every text that is open, so that the stops can write out its buffer.
std::set<Text*>& OpenTexts() {
  static std::set<Text*> texts;
  return texts;
}

void Pend(int code) {
  if (code != 0) g_pending = code;
}

int FlushBuf(Text& f) {
  if (f.mode != Mode::Output || f.end == 0) return 0;
  int rc = f.console ? dos::ConsoleWrite(f.fd, f.buf.data(), f.end)
                     : dos::Write(f.fd, f.buf.data(), f.end);
  f.end = 0;
  return rc;
}

// Drops the handle and whatever is buffered.
void Detach(Text& f) {
  OpenTexts().erase(&f);
  f.fd = -1;
  f.mode = Mode::Closed;
  f.pos = f.end = 0;
  f.at_eof = false;
}

int CloseHandle(Text& f) {
  int rc = FlushBuf(f);
  if (!f.console) {
    int c = dos::Close(f.fd);
    if (rc == 0) rc = c;
  }
  Detach(f);
  return rc;
}

int OpenFile(const Text& f, dos::OpenMode mode, int& fd) {
  if (f.list || f.own_links) return dos::OpenChecked(f.name, mode, fd);
  return dos::Open(f.name, mode, fd);
}

// Buffers of texts gone, kept for the next ones: a run opens a few texts an
// archive, and a buffer taken again is neither allocated nor cleared.
// Never destroyed: texts that are module-level values give theirs back at
// the program's end.
std::vector<std::vector<char>>& SpareBuffers() {
  static auto* spare = new std::vector<std::vector<char>>();
  return *spare;
}

void Opened(Text& f, int fd, Mode m) {
  f.fd = fd;
  f.mode = m;
  if (f.buf.size() != kBufSize && !SpareBuffers().empty()) {
    f.buf = std::move(SpareBuffers().back());
    SpareBuffers().pop_back();
  }
  f.buf.resize(kBufSize);
  f.pos = f.end = 0;
  f.next_cr = f.next_lf = f.next_z = std::string::npos;
  f.at_eof = false;
  if (f.list && m != Mode::Closed) dos::MarkOpen(fd, f.mark);
  OpenTexts().insert(&f);
}

// Makes sure a byte waits in the buffer; false at the end of the file.
bool Fill(Text& f) {
  if (f.pos < f.end) return true;
  if (f.at_eof) return false;
  std::size_t got = 0;
  int rc = dos::Read(f.fd, f.buf.data(), f.buf.size(), got);
  f.pos = 0;
  f.end = got;
  f.next_cr = f.next_lf = f.next_z = std::string::npos;
  if (rc != 0) {
    Pend(rc);
    f.at_eof = true;
    return false;
  }
  if (got == 0) {
    f.at_eof = true;
    return false;
  }
  if (f.list && f.mode == Mode::Input)
    dos::MarkBytes(f.mark, f.buf.data(), got);
  return true;
}

// The buffer position of the next `c` from the current one on (the
// buffer's end when there is none), remembered so that a buffer is looked
// through once.
std::size_t NextOf(Text& f, char c, std::size_t& at) {
  if (at == std::string::npos || at < f.pos) {
    const char* b = f.buf.data();
    const void* p = std::memchr(b + f.pos, c, f.end - f.pos);
    at = p ? std::size_t(static_cast<const char*>(p) - b) : f.end;
  }
  return at;
}

bool AtEnd(Text& f) {
  if (!f.list) return !Fill(f) || f.buf[f.pos] == kCtrlZ;
  // In a list the Ctrl-Z bytes are dropped.
  while (Fill(f)) {
    if (f.buf[f.pos] != kCtrlZ) return false;
    ++f.pos;
  }
  return true;
}

void Put(Text& f, std::string_view s) {
  while (!s.empty()) {
    if (f.end == 0 && s.size() >= f.buf.size() && !f.console) {
      // A whole buffer's worth goes out as it stands.
      Pend(dos::Write(f.fd, s.data(), s.size()));
      return;
    }
    std::size_t room = f.buf.size() - f.end;
    std::size_t n = s.size() < room ? s.size() : room;
    std::copy(s.begin(), s.begin() + long(n), f.buf.begin() + long(f.end));
    f.end += n;
    s.remove_prefix(n);
    if (f.end == f.buf.size()) {
      int rc = FlushBuf(f);
      if (rc != 0) {
        Pend(rc);
        return;
      }
    }
  }
}

// The four hex digits of the place a stop names: the source file's name
// hashed, and the line.
uint16_t FileHash(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  uint32_t h = 2166136261u;
  for (const char* p = base; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
  return uint16_t(h ^ (h >> 16));
}

}  // namespace

Text Output;

namespace {

void BreakHandler() { BreakStop(); }

// A failure to write out the console before a note or a command: the
// runtime-error stop at the next console write or command.
int g_console_failure = 0;

// What the console holds back goes out before anything else reaches
// standard output or standard error.
void FlushConsole() {
  if (Output.mode != Mode::Output || Output.end == 0) return;
  int rc = FlushBuf(Output);
  if (rc != 0 && g_console_failure == 0) g_console_failure = rc;
}

// A console write failed meanwhile: pending now.
void TakeConsoleFailure() {
  Pend(g_console_failure);
  g_console_failure = 0;
}

// The console is open from the start; on a terminal every write is passed
// on at once, elsewhere it is written out a buffer at a time and before
// whatever else reaches standard output or error.
struct ConsoleSetup {
  ConsoleSetup() {
    Output.console = true;
    Opened(Output, 1, Mode::Output);
    Output.flush_each = dos::IsTerminal(1);
    dos::OnBreak(BreakHandler);
    dos::BeforeStandardOutput(FlushConsole);
  }
} g_console_setup;

}  // namespace

Text::~Text() {
  if (mode != Mode::Closed && this != &Output) {
    OpenTexts().erase(this);
  }
  if (buf.size() == kBufSize && SpareBuffers().size() < 4)
    SpareBuffers().push_back(std::move(buf));
}

void Assign(Text& f, std::string_view name) { f.name.assign(name); }

void Reset(Text& f, Site s) {
  if (f.mode != Mode::Closed && !f.console) CloseHandle(f);
  int fd = -1;
  int rc = OpenFile(f, dos::OpenMode::Read, fd);
  if (rc != 0)
    Pend(rc);
  else
    Opened(f, fd, Mode::Input);
  CheckIO(s);
}

namespace {

void Create(Text& f, dos::OpenMode mode, Site s) {
  if (f.mode != Mode::Closed && !f.console) CloseHandle(f);
  int fd = -1;
  int rc = OpenFile(f, mode, fd);
  if (rc != 0)
    Pend(rc);
  else
    Opened(f, fd, Mode::Output);
  CheckIO(s);
}

}  // namespace

void Rewrite(Text& f, Site s) { Create(f, dos::OpenMode::Create, s); }

void Append(Text& f, Site s) {
  if (f.mode != Mode::Closed && !f.console) CloseHandle(f);
  int fd = -1;
  int rc = OpenFile(f, dos::OpenMode::ReadWrite, fd);
  if (rc == 0) {
    // Cut the file at the first Ctrl-Z within its last 128 bytes.
    int64_t size = 0;
    rc = dos::FileSize(fd, size);
    int64_t from = size > 128 ? size - 128 : 0;
    if (rc == 0 && size > 0) {
      char tail[128];
      std::size_t got = 0;
      rc = dos::Seek(fd, from);
      if (rc == 0) rc = dos::Read(fd, tail, std::size_t(size - from), got);
      for (std::size_t i = 0; rc == 0 && i < got; ++i) {
        if (tail[i] == kCtrlZ) {
          size = from + int64_t(i);
          rc = dos::Truncate(fd, size);
          break;
        }
      }
    }
    if (rc == 0) rc = dos::Seek(fd, size);
    if (rc != 0) (void)dos::Close(fd);  // the failure is rc's
  }
  if (rc != 0)
    Pend(rc);
  else
    Opened(f, fd, Mode::Output);
  CheckIO(s);
}

void ReadLn(Text& f, std::string& line, std::size_t cap, Site s) {
  line.clear();
  if (g_pending == 0) {
    if (f.mode != Mode::Input) {
      Pend(dos::kNotOpenInput);
    } else {
      if (f.list) cap = std::string::npos;
      // Take whole runs up to the next CR, LF or Ctrl-Z at a time.
      while (Fill(f)) {
        const char* from = f.buf.data() + f.pos;
        const char* last = f.buf.data() + f.end;
        const char* stop =
            f.buf.data() +
            std::min({NextOf(f, '\r', f.next_cr), NextOf(f, '\n', f.next_lf),
                      NextOf(f, kCtrlZ, f.next_z)});
        std::size_t run = std::size_t(stop - from);
        if (line.size() < cap)
          line.append(from, std::min(run, cap - line.size()));
        f.pos += run;
        if (stop == last) continue;
        if (*stop == kCtrlZ) {
          if (!f.list) break;
          ++f.pos;  // dropped
          continue;
        }
        ++f.pos;  // the CR or the lone LF
        if (*stop == '\r' && Fill(f) && f.buf[f.pos] == '\n') ++f.pos;
        break;
      }
    }
  }
  CheckIO(s);
}

bool Eof(Text& f, Site s) {
  bool r = true;
  if (g_pending == 0) {
    if (f.mode != Mode::Input)
      Pend(dos::kNotOpenInput);
    else
      r = AtEnd(f);
  }
  CheckIO(s);
  return r;
}

namespace {

// Write and WriteLn: `text`, then the line end when `line`.
void WriteText(Text& f, std::string_view text, bool line) {
  if (f.console && g_pending == 0) TakeConsoleFailure();
  if (g_pending != 0) return;
  if (f.mode != Mode::Output) {
    Pend(dos::kNotOpenOutput);
    return;
  }
  Put(f, text);
  if (line && g_pending == 0) Put(f, "\r\n");
  if (f.flush_each && g_pending == 0) Pend(FlushBuf(f));
}

}  // namespace

void Write(Text& f, std::string_view text, Site s) {
  WriteText(f, text, false);
  CheckIO(s);
}

void WriteLn(Text& f, std::string_view text, Site s) {
  WriteText(f, text, true);
  CheckIO(s);
}

void Close(Text& f, Site s) {
  if (f.mode == Mode::Closed)
    Pend(dos::kNotOpen);
  else if (f.console) {
    TakeConsoleFailure();
    Pend(FlushBuf(f));
  } else {
    Pend(CloseHandle(f));
  }
  CheckIO(s);
}

void Flush(Text& f) { Pend(FlushBuf(f)); }

int IOResult() {
  int c = g_pending;
  g_pending = 0;
  return c;
}
int PendingIO() { return g_pending; }
void SetIO(int code) { g_pending = code; }

ChecksOff::ChecksOff() : saved_(g_checks) { g_checks = false; }
ChecksOff::~ChecksOff() { g_checks = saved_; }

void CheckIO(Site s) {
  if (g_checks && g_pending != 0) RunError(g_pending, s);
}

std::string SiteText(const Site& s) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", unsigned(FileHash(s.file_name())),
                unsigned(s.line() & 0xFFFF));
  return buf;
}

void FlushAll() {
  for (Text* t : OpenTexts()) FlushBuf(*t);  // failures are passed over
}

void AtStop(void (*hook)()) { g_stop_hook = hook; }
void AtEnd(void (*hook)(int code)) { g_end_hook = hook; }

void RunError(int code, Site s) {
  dos::NoteStop(code);
  RunStopHook();
  FlushAll();
  char num[8];
  std::snprintf(num, sizeof num, "%03d", code);
  std::string msg =
      std::string("Runtime error ") + num + " at " + SiteText(s) + ".\r\n";
  // The run stops with `code` whether or not the console takes the line.
  (void)dos::ConsoleWrite(1, msg.data(), msg.size());
  RunEndHook(code);
  dos::Terminate(code);
}

void OutOfMemory(Site s) {
  g_stop_hook = nullptr;
  FlushAll();
  // Put together without taking memory.
  char msg[64];
  int n =
      std::snprintf(msg, sizeof msg, "Runtime error %03d at %04X:%04X.\r\n",
                    dos::kNotEnoughMemory, unsigned(FileHash(s.file_name())),
                    unsigned(s.line() & 0xFFFF));
  (void)dos::Write(1, msg, std::size_t(n));  // the run ends either way
  dos::Terminate(dos::kNotEnoughMemory);
}

void BreakStop() {
  RunStopHook();
  FlushAll();
  RunEndHook(255);
  dos::Terminate(255);
}

void Halt(int code) {
  FlushAll();
  RunEndHook(code);
  dos::Terminate(code);
}

void Exec(std::string_view program, std::string_view cmdtext, Site s) {
  // The console is written out before the run's first command, so that a
  // console that has gone stops the run before anything of the list is
  // touched; after that only before a command that may write on standard
  // output or error (BeforeStandardOutput). Writing it out is a console
  // write like any other: its failure is the runtime-error stop.
  static bool first = true;
  if (first) {
    first = false;
    if (int rc = FlushBuf(Output); rc != 0) RunError(rc, s);
  }
  dos::Exec(program, cmdtext);
  if (g_console_failure != 0) {
    int rc = g_console_failure;
    g_console_failure = 0;
    RunError(rc, s);
  }
}

}  // namespace rt
