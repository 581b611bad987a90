// The list as the run has it, shared with the board that serves it.
//
// The list is held in memory as the run has it: its lines, as the reading
// rules give them, each followed by CR LF, in one buffer, so that the
// buffer is the new list as it would be written. Every entry and the
// walk's already-listed test work on it. It is written to disk at
// checkpoints: at most once a second, after the last archive and at every
// stop. A checkpoint writes the buffer to a replacement file beside the
// list and puts that in the list's place only when it is complete and on
// disk, so the list on disk is always either the old one or a new one,
// whole.
//
// The list is shared with the board that serves it, which rewrites it (a
// download counted) and appends to it (an upload) while the run goes on. A
// read is taken only when a second look, at least 200 ms later, finds the
// same file, change time, size and bytes, or finds it grown by whole lines
// for the second time in a row (appended to); else it is read again. The
// archives are taken meanwhile, their entries applied to the list as read
// and applied anew to a list read again; nothing is written before. Just
// before a checkpoint replaces the list, the list is compared with what was
// read from it. Lines another program appended meanwhile are carried over to
// the end of the new list (after the run's own entries, wherever those
// went) and the list is looked at again; the old file is held open across
// the replacement and what still reaches it after that (through a
// descriptor opened before) is carried over too. A list that was changed in
// any other way is read again and the entries not yet written are applied
// to it anew, in their order. Tries back off and give up, with the list
// untouched, only after a bound of time.
#include "TULVEK/listimage.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/runpaths.h"
#include "TULVEK/runstate.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"
#include "platform/testpoint.h"

namespace Tulvek {

namespace {

using Line = rt::Str<255>;

// The list as the run has it.
struct Image {
  bool loaded = false;
  ListBuf buf;  // every line followed by CR LF (listbuf.h)
  TopRun top;   // the entries put first, written before buf (entrytext.h)
  // Where each name's first line is (nameindex.h): kept true by every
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
  // The read not yet taken: when it was made, and whether the look before
  // it found the list grown by whole lines.
  bool settling = false;
  uint64_t read_at = 0;
  bool grew = false;
};
Image img;

void DropReplacement() {
  // The replacement is dropped: nothing written to it is kept.
  if (img.fd >= 0) (void)dos::Close(img.fd);
  img.fd = -1;
  dos::DropReplacement(img.repl);
  img.repl = dos::Replacement();
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Where the ended lines of `more` end: after its last line end. A CR that
// is its last byte may yet be followed by its LF.
std::size_t EndedLines(std::string_view more) {
  for (std::size_t i = more.size(); i > 0; --i) {
    char c = more[i - 1];
    if (c == '\n' || (c == '\r' && i < more.size())) return i;
  }
  return 0;
}

// The lines that `more`, found after the bytes read from the list (the
// last of them `last`), adds to it, as the list's reading rules give them;
// false when it does not begin a line but continues the last one read.
bool AppendedLines(std::string_view more, char last, std::string& out) {
  std::size_t i = 0;
  if (last == '\r') {
    if (!more.empty() && more[0] == '\n') i = 1;  // the CR's own LF
  } else if (last != '\n' && !more.empty()) {
    // The last line read was not ended: only its line end may follow.
    if (more[0] == '\n') {
      i = 1;
    } else if (more[0] == '\r') {
      i = more.size() > 1 && more[1] == '\n' ? 2 : 1;
    } else {
      return false;
    }
  }
  AsLines(more.substr(i), out);
  return true;
}

// The waits between tries at a list that another program keeps changing:
// from 50 ms, doubling up to 2 s, until the next would end more than 60 s
// after the first failed try.
struct Tries {
  bool started = false;
  uint64_t first = 0;
  unsigned delay = 50;
};
constexpr unsigned kLongestWait = 2000;

uint64_t TriesBound() {
#ifdef TULVEK_TEST_HOOKS
  // Test builds only: a test of the give-up need not take a minute.
  std::string v = dos::GetEnv("TULVEK_TEST_RETRY_MS");
  if (!v.empty()) return uint64_t(std::atoll(v.c_str()));
#endif
  return 60000;
}

// Waits before the next try; false when the time is up.
bool WaitForNextTry(Tries& t) {
  uint64_t now = dos::Milliseconds();
  if (!t.started) {
    t.started = true;
    t.first = now;
  }
  if (now - t.first + t.delay > TriesBound()) return false;
  dos::Delay(t.delay);
  t.delay = t.delay * 2 < kLongestWait ? t.delay * 2 : kLongestWait;
  return true;
}

// How long a list that was read must then stand still to be taken.
constexpr unsigned kSettleMs = 200;

// The list looked at again a while after it was read: a board that
// rewrites it in place may have been half-way.
dos::Look LookAgainAtList(std::string& more) {
  dos::TestPoint("list-settle");
  int fd = -1;
  if (dos::Open(ListName(), dos::OpenMode::Read, fd) != 0)
    return dos::Look::Changed;
  dos::Look l = dos::LookAt(fd, img.mark, more);
  // Only read from: its close cannot fail in a way that matters.
  (void)dos::Close(fd);
  return l;
}

// What a list that does not open is: inside the guarded block of an entry
// the error exit, elsewhere the runtime-error stop.
enum class OpenFailure { RunError, ErrorExit };

// The list read from disk once into memory with the mark of what was read.
void ReadList(OpenFailure on_failure) {
  dos::TestPoint("list-open");
  img.buf.clear();
  img.names.Reset();
  img.top.clear();
  rt::Assign(fbbs, ListName());
  fbbs.list = true;  // read whole, never cut
  {
    rt::ChecksOff off;
    rt::Reset(fbbs);
  }
  if (int c = rt::IOResult(); c > 0) {
    if (on_failure == OpenFailure::RunError) rt::RunError(c);
    DropReplacement();
    DizFiles::Ferror(c);
  }
  int64_t size = 0;
  if (dos::FileSize(fbbs.fd, size) == 0 && size > 0)
    // Room for the lines added at the end and for the gap's first widening
    // (listbuf.cc), so that neither moves the list in memory.
    img.buf.bytes.reserve(std::size_t(size) + std::size_t(size) / 8 +
                          std::size_t(size) / 32 + 4096);
  std::string line;
  while (!rt::Eof(fbbs)) {
    rt::ReadLn(fbbs, line, Line::capacity);
    line += "\r\n";
    img.buf.Append(line);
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
  dos::TestPoint("list-read");
}

void CreateList();
void Reapply();

// The list, read whole from disk into memory with the mark of what was
// read. Read failures are the runtime-error stop (with error checks off
// they stay pending, and nothing is held); with OpenFailure::ErrorExit,
// failing to open it is the error exit. The read is taken only once the
// list is seen to stand still (Settle): the run goes on meanwhile, its
// entries applied to the list as read, and nothing is written before.
void Load(OpenFailure on_failure) {
  ReadList(on_failure);
  if (!img.loaded) return;
  img.settling = true;
  img.grew = false;
  img.read_at = img.last;
}

// Waits until the list read last has stood still for the settle time and
// looks at it again. A list that changed meanwhile is read again and the
// entries not yet written applied to it anew, until it stands still; one
// that does not within the bound of `tries` is the runtime-error stop 5,
// the list untouched.
void Settle(Tries& tries) {
  while (img.settling) {
    uint64_t now = dos::Milliseconds();
    if (now - img.read_at < kSettleMs)
      dos::Delay(unsigned(kSettleMs - (now - img.read_at)));
    std::string more;
    dos::Look l = LookAgainAtList(more);
    if (l == dos::Look::Same) {
      img.settling = false;
      return;
    }
    // Whole lines after those read are an append, unless they are the rest
    // of a rewrite; a rewrite stands still once written, so a list found
    // grown by whole lines twice in a row is appended to (a board that adds
    // a line every few milliseconds never stands still). What was read is
    // then taken, and the appended lines are carried over when the list is
    // replaced.
    bool appended = l == dos::Look::Grown && IsLineEnd(img.mark.last) &&
                    IsLineEnd(more.back());
    if (appended && img.grew) {
      img.settling = false;
      return;
    }
    if (!appended && !WaitForNextTry(tries)) {
      img.loaded = false;  // nothing of it is held: the list stays as it is
      img.settling = false;
      DropReplacement();
      rt::RunError(dos::kAccessDenied);
    }
    // Read at once again (with what was added), or after the wait; a list
    // removed meanwhile is made anew, as at a checkpoint.
    if (!ListThere()) {
      img.settling = false;
      CreateList();
      Reapply();
      return;
    }
    // A stop while it is read again writes nothing.
    img.loaded = false;
    img.settling = false;
    ReadList(OpenFailure::RunError);
    if (!img.loaded) return;
    img.settling = true;
    img.read_at = img.last;
    img.grew = appended;
    Reapply();
  }
}

void Settle() {
  Tries own;
  Settle(own);
}

// A missing list is created, empty, as the first entry's guarded block
// does; the list in memory is then that empty list.
void CreateList() {
  // A dry run makes no file: its list is the empty one in memory.
  if (!DizCFG::DryRun) {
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
  }
  img.buf.clear();
  img.names.Reset();
  img.top.clear();
  img.loaded = true;
  img.dirty = false;
  img.last = dos::Milliseconds();
}

// The entries not yet written, applied anew to a list just read.
void Reapply() {
  for (const Entry& e : img.pending)
    if (ChangesList(ApplyEntry(img.buf, img.names, img.top, e)))
      img.dirty = true;
}

// The list read again after another program changed it, within the tries
// of the checkpoint.
void Reread(Tries& tries) {
  if (ListThere()) {
    Load(OpenFailure::RunError);
    Reapply();
    Settle(tries);
  } else {
    CreateList();
    Reapply();
  }
}

// Creates the replacement file of the next checkpoint.
int CreateReplacement() {
  int rc = dos::CreateReplacement(ListName(), img.fd, img.repl);
  if (rc != 0) img.fd = -1;
  return rc;
}

// Adds lines to the end of the list in memory.
void AddLines(std::string_view lines) {
  std::size_t end = img.buf.size();
  Splice(img.buf, img.names, end, end, end, lines);
}

// Compares the list with what was read from it until it holds no more than
// that: what another program appended meanwhile is carried over to the end
// of the list in memory and of the replacement file, and the list looked at
// again. Same or Changed; with Same the list is held open in `old`. A line
// not yet ended is left for the look after the replacement.
dos::Look CarryAppends(int& old) {
  for (;;) {
    std::string more;
    dos::Look l = dos::LookAtReplaced(img.repl, img.mark, old, more);
    if (l != dos::Look::Grown) return l;
    // A copy in place has no look after: it takes every byte now.
    std::size_t n = img.repl.in_place ? more.size() : EndedLines(more);
    if (n == 0) return dos::Look::Same;
    std::string lines;
    if (!AppendedLines(std::string_view(more).substr(0, n), img.mark.last,
                       lines))
      return dos::Look::Changed;
    if (int rc = dos::Write(img.fd, lines.data(), lines.size()); rc != 0) {
      DropReplacement();
      rt::RunError(rc);
    }
    AddLines(lines);
    dos::MarkBytes(img.mark, more.data(), n);
  }
}

// After the replacement `r` took the list's place: what reached the old
// list, held open in `old`, since the last look (through a descriptor that
// another program opened before) is carried over to the new one.
void CarryLateAppends(const dos::Replacement& r, int old) {
  dos::TestPoint("list-renamed");
  std::string more;
  if (dos::LookAgain(old, img.mark, more) != dos::Look::Grown) return;
  std::string lines;
  if (!AppendedLines(more, img.mark.last, lines)) {
    // It continues the last line, which the new list already holds: kept
    // as lines of their own, as nothing can be taken back now.
    lines.clear();
    AsLines(more, lines);
  }
  if (lines.empty()) return;
  if (int rc = dos::AppendToReplaced(r, lines.data(), lines.size()); rc != 0)
    rt::RunError(rc);
  AddLines(lines);
}

// The list's text in memory, in the order it is written: the top run, then
// the rest, each on both sides of its gap.
std::array<std::string_view, 4> Pieces() {
  return {img.top.buf.Front(), img.top.buf.Back(), img.buf.Front(),
          img.buf.Back()};
}

// Writes the list in memory to disk, when it differs from the list there.
void WriteOut() {
  // A dry run writes nothing: the list in memory keeps what the run did.
  if (img.writing || DizCFG::DryRun) return;
  // Nothing is decided on a read not yet taken.
  Tries tries;
  Settle(tries);
  if (!img.loaded) return;
  if (!img.dirty) {
    // The list on disk is what the run has: nothing to write.
    img.pending.clear();
    img.last = dos::Milliseconds();
    StateCheckpoint();
    return;
  }
  img.writing = true;
  for (;;) {
    int rc = img.fd >= 0 ? 0 : CreateReplacement();
    // The entries put first, then the text on both sides of the gap (an
    // empty list is one empty write, as ever).
    bool any = false;
    for (std::string_view p : Pieces()) {
      if (rc != 0 || p.empty()) continue;
      rc = dos::Write(img.fd, p.data(), p.size());
      any = true;
    }
    if (rc == 0 && !any) rc = dos::Write(img.fd, "", 0);
    if (rc != 0) {
      DropReplacement();
      rt::RunError(rc);
    }
    int old = -1;
    if (CarryAppends(old) == dos::Look::Changed) {
      // Rewritten by another program: read again, the pending entries
      // applied anew.
      if (old >= 0) (void)dos::Close(old);  // only read from
      DropReplacement();
      if (!WaitForNextTry(tries)) rt::RunError(dos::kAccessDenied);
      Reread(tries);
      if (!img.dirty) break;
      continue;
    }
    rc = dos::Sync(img.fd);
    int c = dos::Close(img.fd);
    img.fd = -1;
    if (rc == 0) rc = c;
    if (rc != 0) {
      if (old >= 0) (void)dos::Close(old);
      DropReplacement();
      rt::RunError(rc);
    }
    bool changed = false;
    dos::Replacement r = img.repl;
    img.repl = dos::Replacement();
    rc = dos::CommitReplacement(r, nullptr, changed);
    if (rc != 0) rt::RunError(rc);
    if (!r.in_place) CarryLateAppends(r, old);
    if (old >= 0) (void)dos::Close(old);
    dos::MarkReplaced(r, img.mark);
    for (std::string_view p : Pieces())
      dos::MarkBytes(img.mark, p.data(), p.size());
    break;
  }
  img.pending.clear();
  img.dirty = false;
  img.last = dos::Milliseconds();
  img.writing = false;
  dos::TestPoint("list-written");
  StateCheckpoint();
}

// At a stop: what the run has is written, unless the stop came from
// writing it.
void WriteOutAtStop() {
  if (img.writing) {
    DropReplacement();
    return;
  }
  // The list's name counts from the file area: a stop during an extraction
  // comes while the temporary directory is the current one. Where the way
  // back is gone, the name would name a file elsewhere: nothing is written.
  if (!cdir.empty() && dos::ChDir(cdir) != 0) {
    dos::Note(cdir,
              "cannot change back into the file area; the list is not "
              "written at this stop");
    DropReplacement();
    return;
  }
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

void OpenForEntry() {
  static bool hooked = [] {
    rt::AtStop(WriteOutAtStop);
    return true;
  }();
  (void)hooked;
  if (ListThere()) {
    if (!img.loaded) Load(OpenFailure::ErrorExit);
  } else if (!(DizCFG::DryRun && img.loaded)) {
    CreateList();
    Reapply();
  }
  if (img.fd < 0 && !DizCFG::DryRun) {
    if (int rc = CreateReplacement(); rc != 0) DizFiles::Ferror(rc);
  }
}

Applied TakeEntry(Entry e) {
  img.pending.push_back(std::move(e));
  Applied a = ApplyEntry(img.buf, img.names, img.top, img.pending.back());
  if (ChangesList(a)) img.dirty = true;
  return a;
}

void CheckpointIfDue() {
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
    // Which archives are left out follows from it: taken before the first.
    Load(OpenFailure::RunError);
    Settle();
  }
  return Listed(img.buf, img.names, img.top, name);
}

bool ListThere() {
  if (!DizCFG::DryRun) return DizFiles::FileExists(ListName());
  // A dry run opens nothing for writing: not even to look.
  dos::Failure last = dos::LastFailure();
  int fd = -1;
  bool opens = dos::Open(ListName(), dos::OpenMode::Read, fd) == 0;
  if (opens) (void)dos::Close(fd);  // only read from
  dos::SetLastFailure(last);
  return opens;
}

std::vector<std::string> TakeOutEntries(
    const std::function<bool(std::string_view line)>& pick) {
  if (!img.loaded) {
    rt::ChecksOff off;
    // A failure already pending stays so, for the walk to report.
    if (rt::PendingIO() != 0) return {};
    rt::Assign(fbbs, ListName());
    fbbs.list = true;
    rt::Reset(fbbs);
    if (rt::IOResult() != 0) return {};  // no list: nothing to take out
    rt::Close(fbbs);
    Load(OpenFailure::RunError);
  }
  // Decided on a read that was taken.
  Settle();
  if (!img.loaded) return {};
  std::vector<std::string> out =
      RemoveEntries(img.buf, img.names, img.top, pick);
  if (!out.empty()) img.dirty = true;
  return out;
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
