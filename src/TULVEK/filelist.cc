// File-list maintenance: the entry writer NewFileDesc with its description
// reader, the lookup of an archive's old entry and the keep decision.
//
// The list is held in memory as the run has it: its lines, as the reading
// rules give them, each followed by CR LF, in one buffer, so that the
// buffer is the new list as it would be written. Every entry and the
// walk's already-listed test work on it. It is written to disk at
// checkpoints: at most once a second, after the last archive and at every
// stop. A checkpoint writes the buffer to a replacement file beside the
// list and puts that in the list's place only when it is complete and on
// disk, so the list on disk is always either the old one or a new one,
// whole. Just before, the list is compared with what was read from it: a
// list that another program changed meanwhile is read again and the
// entries not yet written are applied to it anew, in their order.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/listindex.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"
#include "platform/testpoint.h"

namespace Tulvek {

rt::Str<79> Dval;

namespace {

using Line = rt::Str<255>;

// Columns below 1 are taken as 1.
unsigned FirstColumn() { return DizCFG::FirstCol == 0 ? 1u : DizCFG::FirstCol; }
unsigned NextColumn() { return DizCFG::NextCols == 0 ? 1u : DizCFG::NextCols; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A name line begins the next entry: a full stop among its first nine
// characters.
bool IsNameLine(std::string_view line) {
  return line.substr(0, 9).find('.') != std::string_view::npos;
}

// The download counter of a name line: the run of digits that ends at the
// last character inside the first "[" (column 2 on) before the first "]"
// or the line's last character, without leading zeros.
std::string CounterOf(std::string_view line) {
  if (line.size() < 2) return {};
  std::size_t open = line.find('[', 1);
  if (open == std::string_view::npos) return {};
  std::size_t from = open + 1;
  std::size_t to = line.size() - 1;  // the last character is never taken
  std::size_t close = line.find(']', from);
  if (close != std::string_view::npos && close < to) to = close;
  if (to <= from) return {};
  std::size_t run = to;
  while (run > from && IsDigit(line[run - 1])) --run;
  while (run < to && line[run] == '0') ++run;
  return std::string(line.substr(run, to - run));
}

// The counter text: the template with the carried digits right-aligned in
// its middle positions.
std::string CounterText(std::string_view tmpl, std::string_view digits) {
  std::string text(tmpl);
  std::size_t m = text.size();
  if (m <= 2 || digits.empty()) return text;
  std::size_t pos = m - 1;  // one past the last middle position
  std::size_t d = digits.size();
  while (pos > 1 && d > 0) text[--pos] = digits[--d];
  return text;
}

Line Cut(std::string_view s) { return Line(s.substr(0, DizCFG::lineLength)); }

// The name line's prefix: the name in a field of FirstCol - 1 characters,
// then, with a counter template, the counter text and one blank.
Line Prefix(std::string_view name) {
  std::string work(255, ' ');
  work.replace(0, name.size() < 255 ? name.size() : 255, name.substr(0, 255));
  std::size_t col = FirstColumn() - 1;
  std::string_view tmpl = DizCFG::DLCstring.view();
  if (tmpl.empty()) return Line(std::string_view(work).substr(0, col));
  std::string counter = CounterText(tmpl, Dval.view());
  if (col < work.size()) {
    std::size_t n =
        counter.size() < work.size() - col ? counter.size() : work.size() - col;
    work.replace(col, n, counter, 0, n);
  }
  return Line(std::string_view(work).substr(0, col + tmpl.size() + 1));
}

std::string Indent() {
  return std::string(NextColumn() - 1, ' ') + DizCFG::PreDesc;
}

// One archive's entry as the writer was given it, so that it can be applied
// to the list again when the list has to be read anew.
struct Entry {
  std::string name;
  bool named = false;              // a description file was named
  bool opened = false;             // ... and could be read
  std::vector<std::string> lines;  // its lines as Readsp gave them
  std::string stats;               // the statistics text, with AddArcInfo
};

// The list as the run has it.
struct Image {
  bool loaded = false;
  std::vector<char> buf;  // every line followed by CR LF
  // Where each name's first line is (listindex.h): kept true by every
  // entry applied, reset whenever the buffer is read anew.
  NameIndex names;
  dos::FileMark mark;          // what the list on disk was seen to hold
  std::vector<Entry> pending;  // entries since the last checkpoint
  bool dirty = false;          // the buffer differs from the list on disk
  // The replacement file of the next checkpoint, once created.
  int fd = -1;
  dos::Replacement repl;
  uint64_t last = 0;  // when the list was last read or written
  bool writing = false;
};
Image img;

std::string ListName() {
  return std::string(DizCFG::Fbbspath.view()) +
         std::string(DizCFG::Fbbsname.view());
}

std::string_view LineAt(std::size_t at, std::size_t& next) {
  const char* b = img.buf.data();
  const void* nl = std::memchr(b + at, '\n', img.buf.size() - at);
  std::size_t end = std::size_t(static_cast<const char*>(nl) - b);
  next = end + 1;
  return std::string_view(b + at, end - 1 - at);
}

// The start of the first line that is the name line of `name`, or npos.
std::size_t FindLine(std::string_view name) {
  return FindNameLine(img.buf, img.names, name);
}

// Appends text to `out` as lines of the list: split at CR, CR LF and lone
// LF, Ctrl-Z dropped, every line ended by CR LF.
void AsLines(std::string_view text, std::string& out) {
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == 0x1A) continue;
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    out += c;
    open = true;
  }
  if (open) out += "\r\n";
}

// Appends a line as the list holds it once written and read back.
void Emit(std::string_view line, std::string& out) {
  AsLines(std::string(line) + "\r\n", out);
}

// The new entry's lines; none when a description file was named but could
// not be read.
std::string EntryText(const Entry& e) {
  std::string text;
  Line D = Prefix(e.name);
  if (!e.named) {
    Line L = D;
    L += DizCFG::Nodiz.view();
    Emit(Cut(L.view()).view(), text);
    return text;
  }
  if (!e.opened) return text;
  Line L = D;
  if (!e.lines.empty()) L += Line(e.lines[0]).view();
  Emit(Cut(L.view()).view(), text);
  std::string indent = Indent();
  for (std::size_t i = 1; i < e.lines.size(); ++i) {
    if (e.lines[i].size() <= 5) continue;
    L = indent;
    L += e.lines[i];
    Emit(Cut(L.view()).view(), text);
  }
  L = indent;
  L += e.stats;
  Emit(L.view(), text);
  return text;
}

// Looks for the archive's old entry in the list in memory: its name line
// at `at`, its last line ending before `end` (the next name line or the end
// of the list). Takes its counter into Dval.
bool Find_in_BBS(std::string_view name, std::size_t& at, std::size_t& end) {
  Dval.clear();
  at = FindLine(name);
  if (at == std::string_view::npos) return false;
  std::size_t next = 0;
  Dval = CounterOf(LineAt(at, next));
  for (end = next; end < img.buf.size();) {
    std::size_t after = 0;
    if (IsNameLine(LineAt(end, after))) break;
    end = after;
  }
  return true;
}

// For a listed archive: whether the list stays as it is. An archive that
// brings no readable description file keeps its old entry.
bool KeepList(const Entry& e) {
  return DizCFG::Onlynewer || !e.named || !e.opened;
}

// Applies one entry to the list in memory: the lookup of its old entry, the
// keep decision and the new entry where the old one stood, at the end, or
// first. False when the list stays as it is.
bool Apply(const Entry& e) {
  std::size_t at = 0, end = 0;
  bool found = Find_in_BBS(e.name, at, end);
  if (found && KeepList(e)) return false;
  std::string lines = EntryText(e);
  if (!found) at = end = img.buf.size();
  std::size_t to = DizCFG::AddToTop ? 0 : at;
  Splice(img.buf, img.names, at, end, to, lines);
  img.dirty = true;
  return true;
}

// Reads the next description line, without the characters from 80h up
// when DELGfx is set.
std::string Readsp(rt::Text& f) {
  std::string P;
  rt::ReadLn(f, P, Line::capacity);
  if (!DizCFG::DELGfx) return P;
  std::string S;
  for (char c : P)
    if (static_cast<unsigned char>(c) < 0x80) S += c;
  return S;
}

// Reads the description file into the entry, as many lines as the entry
// can take, and deletes it.
Entry Record(std::string_view fName, std::string_view Fdizname) {
  Entry e;
  e.name = std::string(fName);
  e.named = !Fdizname.empty();
  if (!e.named) return e;
  std::string diz =
      std::string(DizCFG::Workpath.view()) + "T\\" + std::string(Fdizname);
  rt::Text f;
  if (DizFiles::FileExists(diz)) {
    rt::Assign(f, diz);
    {
      rt::ChecksOff off;
      rt::Reset(f);
    }
    e.opened = rt::IOResult() == 0;
  }
  if (e.opened) {
    if (!rt::Eof(f)) e.lines.push_back(Readsp(f));
    unsigned lines = 1;
    while (!rt::Eof(f) && DizCFG::Maxlines > lines) {
      e.lines.push_back(Readsp(f));
      ++lines;
    }
    rt::Close(f);
    if (DizCFG::AddArcInfo) {
      e.stats = "Len:" + ArcLength.str() + " #Files:" + ArcNrFiles.str() +
                " Ratio:" + ArcRatio.str();
    }
  }
  DizFiles::DeleteFile(diz);
  return e;
}

void DropReplacement() {
  if (img.fd >= 0) dos::Close(img.fd);
  img.fd = -1;
  dos::DropReplacement(img.repl);
  img.repl = dos::Replacement();
}

// The list, read whole from disk into memory with the mark of what was
// read. Read failures are the runtime-error stop (with error checks off
// they stay pending, and nothing is held); with `guarded`, failing to open
// it is the error exit.
void Load(bool guarded) {
  img.buf.clear();
  img.names.Reset();
  rt::Assign(fbbs, ListName());
  fbbs.list = true;  // read whole, never cut
  {
    rt::ChecksOff off;
    rt::Reset(fbbs);
  }
  if (int c = rt::IOResult(); c > 0) {
    if (!guarded) rt::RunError(c);
    DropReplacement();
    DizFiles::Ferror(c);
  }
  int64_t size = 0;
  if (dos::FileSize(fbbs.fd, size) == 0 && size > 0)
    img.buf.reserve(std::size_t(size) + std::size_t(size) / 32 + 256);
  std::string line;
  while (!rt::Eof(fbbs)) {
    rt::ReadLn(fbbs, line, Line::capacity);
    img.buf.insert(img.buf.end(), line.begin(), line.end());
    img.buf.push_back('\r');
    img.buf.push_back('\n');
  }
  if (rt::PendingIO() != 0) {
    // Read with error checks off, and cut short: nothing of it is held.
    rt::Close(fbbs);
    img.buf.clear();
    img.loaded = false;
    return;
  }
  img.mark = fbbs.mark;
  rt::Close(fbbs);
  img.loaded = true;
  img.dirty = false;
  img.last = dos::Milliseconds();
}

// A missing list is created, empty, as the first entry's guarded block
// does; the list in memory is then that empty list.
void CreateList() {
  rt::Assign(fbbs, ListName());
  fbbs.list = true;
  {
    rt::ChecksOff off;
    rt::Rewrite(fbbs);
  }
  if (int c = rt::IOResult(); c > 0) {
    DropReplacement();
    DizFiles::Ferror(c);
  }
  img.mark = fbbs.mark;
  rt::Close(fbbs);
  img.buf.clear();
  img.names.Reset();
  img.loaded = true;
  img.dirty = false;
  img.last = dos::Milliseconds();
}

// The entries not yet written, applied anew to a list just read.
void Reapply() {
  for (const Entry& e : img.pending) Apply(e);
}

// The list read again after another program changed it.
void Reread() {
  if (DizFiles::FileExists(ListName()))
    Load(false);
  else
    CreateList();
  Reapply();
}

// How many times in a row a checkpoint is done anew because another
// program changed the list meanwhile, before the run gives up.
constexpr int kRedos = 4;

// Creates the replacement file of the next checkpoint.
int CreateReplacement() {
  int rc = dos::CreateReplacement(ListName(), img.fd, img.repl);
  if (rc != 0) img.fd = -1;
  return rc;
}

// Writes the list in memory to disk, when it differs from the list there.
void WriteOut() {
  if (img.writing) return;
  if (!img.dirty) {
    // The list on disk is what the run has: nothing to write.
    img.pending.clear();
    img.last = dos::Milliseconds();
    return;
  }
  img.writing = true;
  for (int redo = 0;; ++redo) {
    int rc = img.fd >= 0 ? 0 : CreateReplacement();
    if (rc == 0) rc = dos::Write(img.fd, img.buf.data(), img.buf.size());
    if (rc == 0) rc = dos::Sync(img.fd);
    if (rc == 0) {
      rc = dos::Close(img.fd);
      img.fd = -1;
    }
    if (rc != 0) {
      DropReplacement();
      rt::RunError(rc);
    }
    bool changed = false;
    dos::Replacement r = img.repl;
    img.repl = dos::Replacement();
    rc = dos::CommitReplacement(r, &img.mark, changed);
    if (rc != 0) rt::RunError(rc);
    if (!changed) {
      dos::MarkReplaced(r, img.mark);
      dos::MarkBytes(img.mark, img.buf.data(), img.buf.size());
      break;
    }
    if (redo == kRedos) rt::RunError(dos::kAccessDenied);
    Reread();
    if (!img.dirty) break;
  }
  img.pending.clear();
  img.dirty = false;
  img.last = dos::Milliseconds();
  img.writing = false;
  dos::TestPoint("list-written");
}

// At a stop: what the run has is written, unless the stop came from
// writing it.
void WriteOutAtStop() {
  if (img.writing) {
    DropReplacement();
    return;
  }
  // The list's name counts from the file area: a stop during an extraction
  // comes while the temporary directory is the current one.
  if (!cdir.empty()) dos::ChDir(cdir);
  if (img.loaded) WriteOut();
  DropReplacement();
}

// Milliseconds between two checkpoints.
uint64_t Interval() {
#ifdef TULVEK_TEST_HOOKS
  // Test builds only: a test can have a checkpoint after every entry.
  std::string v = dos::GetEnv("TULVEK_TEST_CHECKPOINT_MS");
  if (!v.empty()) return uint64_t(std::atoll(v.c_str()));
#endif
  return 1000;
}

}  // namespace

bool NameMatches(std::string_view line, std::string_view name) {
  // Letter case a to z aside: FOO.ZIP in the list names the file foo.zip.
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (rt::UpCase(line[i]) != rt::UpCase(name[i])) return false;
  if (line.size() == name.size()) return true;
  if (name.size() + 1 >= FirstColumn()) return true;
  return !IsNameChar(line[name.size()]);
}

void NewFileDesc(std::string_view fName, std::string_view Fdizname) {
  static bool hooked = [] {
    rt::AtStop(WriteOutAtStop);
    return true;
  }();
  (void)hooked;
  // The guarded block: the list opened (the first time) or created, and
  // the replacement file made beside it; a failure is the error exit.
  if (DizFiles::FileExists(ListName())) {
    if (!img.loaded) Load(true);
  } else {
    CreateList();
    Reapply();
  }
  if (img.fd < 0) {
    if (int rc = CreateReplacement(); rc != 0) DizFiles::Ferror(rc);
  }
  dos::TestFault("list-entry");
  img.pending.push_back(Record(fName, Fdizname));
  Apply(img.pending.back());
  if (dos::Milliseconds() - img.last >= Interval()) WriteOut();
}

bool ListNames(std::string_view name) {
  if (!img.loaded) {
    rt::ChecksOff off;
    rt::Assign(fbbs, ListName());
    fbbs.list = true;
    rt::Reset(fbbs);
    if (rt::PendingIO() != 0) return false;
    rt::Close(fbbs);
    Load(false);
  }
  return FindLine(name) != std::string_view::npos;
}

void WriteList() {
  if (img.loaded) WriteOut();
  DropReplacement();
}

void ForgetList() {
  WriteList();
  img = Image();
}

}  // namespace Tulvek
