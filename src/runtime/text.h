// Text files, the pending I/O error and the two stops of the language
// runtime the modules are written against.
//
// Reading a line ends at CR, at CR LF or at a lone LF (files edited on
// Linux); Ctrl-Z ends the file. A line read into capacity N keeps its first
// N characters and skips the rest. A text marked as a list (`list`) is
// never cut: its lines are read whole and its Ctrl-Z bytes are dropped, with
// what follows them kept. Writing a line adds CR LF.
//
// Error checks: with checks on (the default) an operation that ends with an
// I/O code pending stops the run with the runtime-error stop. Inside a
// `ChecksOff` scope the code stays pending instead; `IOResult` returns and
// clears it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "runtime/bstr.h"

namespace rt {

// Where in the program an operation stands, for the runtime-error stop.
struct Site {
  static constexpr Site current(const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) {
    Site s;
    s.file_ = file;
    s.line_ = line;
    return s;
  }
  [[nodiscard]] const char* file_name() const { return file_; }
  [[nodiscard]] unsigned line() const { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};

enum class Mode { Closed, Input, Output };

struct Text {
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();

  std::string name;  // the DOS name given to Assign
  int fd = -1;
  Mode mode = Mode::Closed;
  bool console = false;  // a standard stream: CP437 shown as glyphs on a tty
  bool flush_each = false;
  std::vector<char> buf;
  std::size_t pos = 0, end = 0;
  bool at_eof = false;  // physical end or Ctrl-Z met
  // Where the next CR and the next LF stand in the buffer (its end: none;
  // npos: not looked for yet).
  std::size_t next_cr = std::string::npos, next_lf = std::string::npos,
              next_z = std::string::npos;
  // The file list: read whole, Ctrl-Z dropped; what is read from it, or
  // that it was created empty, is kept in `mark`.
  bool list = false;
  dos::FileMark mark;
  // Opened only through symbolic links the runner or root owns
  // (dos::OpenChecked): the log; the list always.
  bool own_links = false;
};

// The console.
extern Text Output;

void Assign(Text& f, std::string_view name);
void Reset(Text& f, Site s = Site::current());    // open for reading
void Rewrite(Text& f, Site s = Site::current());  // create / truncate
void Append(Text& f, Site s = Site::current());
// Reads a line; in a list text `cap` does not apply.
void ReadLn(Text& f, std::string& line, std::size_t cap,
            Site s = Site::current());
template <std::size_t N>
void ReadLn(Text& f, Str<N>& line, Site s = Site::current()) {
  std::string l;
  ReadLn(f, l, N, s);
  line = l;
}
bool Eof(Text& f, Site s = Site::current());
void Write(Text& f, std::string_view text, Site s = Site::current());
void WriteLn(Text& f, std::string_view text = {}, Site s = Site::current());
void Close(Text& f, Site s = Site::current());
// Writes out what the text holds buffered (the console before a child runs).
void Flush(Text& f);

// The pending I/O error.
int IOResult();
int PendingIO();  // looks without clearing
void SetIO(int code);
class ChecksOff {
 public:
  ChecksOff();
  ~ChecksOff();
  ChecksOff(const ChecksOff&) = delete;
  ChecksOff& operator=(const ChecksOff&) = delete;

 private:
  bool saved_;
};
// With checks on and a code pending: the runtime-error stop.
void CheckIO(Site s = Site::current());

// The runtime-error stop: "Runtime error NNN at XXXX:XXXX." and exit NNN.
[[noreturn]] void RunError(int code, Site s = Site::current());
// Memory ran out: the runtime-error stop with code 8, but what the program
// holds may be half made, so nothing of it is written (no AtStop hook): the
// list stays as it was at the last checkpoint.
[[noreturn]] void OutOfMemory(Site s = Site::current());
// The place a stop names, for a call site.
std::string SiteText(const Site& s);
// The Ctrl-Break stop: exit 255, no message.
[[noreturn]] void BreakStop();
// What the program has to write out before either stop ends it (its file
// list); called once, before the open texts are written out.
void AtStop(void (*hook)());
// What the program has to say as it ends early with a code, by either stop
// or a Halt (the error exit); called once, after the texts are written out.
// A null hook removes it.
void AtEnd(void (*hook)(int code));
// Writes out every open text's buffer (both stops do this first).
void FlushAll();
// Ends the program normally with `code`: buffers written, terminal restored.
[[noreturn]] void Halt(int code);

// Starts a child program through the platform, the console written out
// first so that its lines keep their order.
void Exec(std::string_view program, std::string_view cmdtext,
          Site s = Site::current());

}  // namespace rt
