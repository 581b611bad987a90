// The list as the run has it, shared with the board that serves it.
//
// The list is held in memory as the run has it: its lines, as the reading
// rules give them, each followed by CR LF, in one buffer, so that the
// buffer is the new list as it would be written. Every entry and the
// walk's already-listed test work on it. It is written to disk at
// checkpoints: at most once a second, after the last archive and at every
// stop, and only when it differs from the list read: a run that changes
// nothing writes nothing. A checkpoint writes the buffer to a replacement
// file beside the list and puts that in the list's place only when it is
// complete and on disk, so the list on disk is always either the old one or
// a new one, whole. The first one also puts FILES.BAK, the list as it was
// read, in place just before.
//
// The list is shared with the board that serves it, which rewrites it (a
// download counted) and appends to it (an upload) while the run goes on.
// It is read under a read lease (platform/lease.h): granted only while no
// one has it open for writing, it holds every writer off until the run lets
// go right after its read, so the read is whole without waiting. At a
// checkpoint the new list (and the backup) is written and synced beside the
// list with no lease taken; then, under a lease on the list in place, the
// list is compared with the last read: a list changed meanwhile is read
// again there and the entries not yet written are applied to it anew (and
// the whole is written beside again), an appended tail is added to the new
// list, and the new list is exchanged with the old in one step. A board
// that renamed its own list over the old one meanwhile gets it back, as the
// new base. A writer whose open waited on the lease holds the old file
// then: once no writer is left on it, what it added there is carried into
// the list in place.
//
// Where no lease can be trusted (a user who may not lease the list, a
// network file system, a short lease-break time, a writer that keeps the
// list open for the whole bound), the run says so once and keeps to the
// settle rule: a read is taken only when a second look, at least 200 ms
// later (at once for a list whose change time lies that long before the
// read), finds the same file, change time, size and bytes, or finds it
// grown by whole lines for the second time in a row; just before a
// checkpoint replaces the list it is compared with what was read, lines
// appended meanwhile are carried over to the end of the new list, and the
// old file is kept open across the replacement for what still reaches it.
// Tries back off and give up, with the list untouched, only after a bound
// of time.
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
#include "platform/lease.h"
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
  // What each of them did to the list it was applied to last.
  enum class Did { Added, Replaced, Unchanged, Kept, NoDesc };
  std::vector<Did> did;
  ListCounts written;  // the entries of the checkpoints so far
  bool dirty = false;  // the buffer differs from the list on disk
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
  // The list as a read under a lease left it, through that descriptor.
  dos::lease::FileLook look;
  // The descriptor the run holds a lease on now, -1 when none.
  int leased = -1;
  // Within a checkpoint, at a point where a stop may write anew from the
  // start (the lease let go first).
  bool resumable = false;
  // FILES.BAK as the first replace puts it in place: made beside, from
  // the last read, before the lease.
  int bak_fd = -1;
  dos::Replacement bak;
  bool backed_up = false;  // this run has put it in place
  bool from_disk = false;  // the list was read from disk (not made anew)
  // A replaced list that a writer whose open waited on the lease holds,
  // with what the run had read of it: what reaches it is carried into the
  // list in place.
  int old = -1;
  dos::FileMark old_mark;
  std::string old_text;     // its lines as the run put it aside
  bool rewritten = false;   // a board's rewrite of it taken: replace again
  dos::Replacement placed;  // the replacement now in the list's place
  // An unended last line another program appended, as it came: it stays
  // last, after the run's later entries, with no line end of the run's,
  // so that the rest of it, when it comes, completes it.
  std::string open_tail;
};
Image img;

// The run keeps to the settle rule: no lease could be had or trusted. Once
// fallen back, a run stays there.
bool g_settle = false;
// A writer kept a replaced list open past the bound: what it writes later
// may not reach the list.
bool g_lost = false;

// The run falls back to the settle rule, with one note a run.
void FallBack(const std::string& why) {
  if (g_settle) return;
  g_settle = true;
  dos::Note(ListName(), why + "; the list is read once it has stood still");
}

// Whether leases may serve the run: a kernel whose lease-break time leaves
// a read under one time enough.
bool Leasing() {
  // Test builds only: the settle rule's tests, with no note.
  if (!dos::TestKnob(dos::Knob::NoLease).empty()) g_settle = true;
  if (g_settle) return false;
  static const int seconds = dos::lease::BreakSeconds();
  if (seconds < 10)
    FallBack("the kernel's lease-break time is " + rt::Num(seconds) +
             " s, under 10 s");
  return !g_settle;
}

// Why no lease serves: the note's reason.
std::string NoLeaseReason(dos::lease::Outcome o) {
  if (o == dos::lease::Outcome::Untrusted)
    return "lies on a file system whose leases do not see every writer";
  return "no lease can be had on it (neither its owner nor CAP_LEASE, or "
         "none on this file system)";
}

void ReleaseLease() {
  if (img.leased < 0) return;
  dos::lease::Release(img.leased);
  img.leased = -1;
}

void DropBackup() {
  if (img.bak_fd >= 0) (void)dos::Close(img.bak_fd);
  img.bak_fd = -1;
  dos::DropReplacement(img.bak);
  img.bak = dos::Replacement();
}

void DropReplacement() {
  // The replacement is dropped: nothing written to it is kept.
  if (img.fd >= 0) (void)dos::Close(img.fd);
  img.fd = -1;
  dos::DropReplacement(img.repl);
  img.repl = dos::Replacement();
  DropBackup();
}

// Ends a checkpoint with the runtime-error stop `code`, the list untouched.
[[noreturn]] void Fail(int code) {
  ReleaseLease();
  DropReplacement();
  rt::RunError(code);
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
  // A test of the give-up need not take a minute.
  std::string v = dos::TestKnob(dos::Knob::RetryMs);
  if (!v.empty()) return uint64_t(std::atoll(v.c_str()));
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

// A pause point of a checkpoint, where a stop writes anew from the start.
void Resumable(std::string_view point) {
  bool was = img.resumable;
  img.resumable = true;
  dos::TestPoint(point);
  img.resumable = was;
}

// The same for the wait before the next try.
bool WaitResumable(Tries& t) {
  bool was = img.resumable;
  img.resumable = true;
  bool more = WaitForNextTry(t);
  img.resumable = was;
  return more;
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

// Takes the read lease on the list just opened as `fbbs`, before anything
// is read from it; while a writer holds it open the run backs off and
// tries again. False when the run keeps to the settle rule.
bool LeaseForRead() {
  if (!Leasing()) return false;
  Tries tries;
  for (;;) {
    dos::lease::Outcome o = dos::lease::TakeRead(fbbs.fd);
    if (o == dos::lease::Outcome::Granted) {
      img.leased = fbbs.fd;
      // What is read is what the file holds from now on.
      dos::MarkOpen(fbbs.fd, fbbs.mark);
      return true;
    }
    if (o != dos::lease::Outcome::WriterOpen) {
      FallBack(NoLeaseReason(o));
      return false;
    }
    dos::TestPoint("list-busy");
    if (!WaitForNextTry(tries)) {
      FallBack("a writer kept it open for the whole bound");
      return false;
    }
  }
}

// The list read from disk once into memory with the mark of what was read:
// under a read lease where one serves (`leased`: the caller holds one on
// the list already, and the read must be of that very file).
void ReadList(OpenFailure on_failure, int leased = -1) {
  for (;;) {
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
      if (on_failure == OpenFailure::RunError) Fail(c);
      DropReplacement();
      DizFiles::Ferror(c);
    }
    bool under = leased >= 0 ? true : LeaseForRead();
    if (leased >= 0 && !dos::lease::SameFile(dos::lease::Observe(fbbs.fd),
                                             dos::lease::Observe(leased))) {
      // Renamed meanwhile: the caller looks again.
      rt::Close(fbbs);
      img.loaded = false;
      return;
    }
    if (under) dos::TestPoint("list-leased");
    int64_t size = 0;
    if (dos::FileSize(fbbs.fd, size) == 0 && size > 0)
      // Room for the lines added at the end and for the gap's first
      // widening (listbuf.cc), so that neither moves the list in memory.
      img.buf.bytes.reserve(std::size_t(size) + std::size_t(size) / 8 +
                            std::size_t(size) / 32 + 4096);
    std::string line;
    while (!rt::Eof(fbbs)) {
      rt::ReadLn(fbbs, line, Line::capacity);
      line += "\r\n";
      img.buf.Append(line);
    }
    uint64_t ended = dos::Milliseconds();
    if (under) img.look = dos::lease::Observe(fbbs.fd);
    if (leased < 0) ReleaseLease();
    if (rt::PendingIO() != 0) {
      // Read with error checks off, and cut short: nothing of it is kept.
      rt::Close(fbbs);
      img.buf.clear();
      img.loaded = false;
      return;
    }
    img.mark = fbbs.mark;
    rt::Close(fbbs);
    // A read that took so long that the kernel may have let a writer in
    // is taken again.
    if (under && leased < 0 &&
        !dos::lease::ReadWhole(dos::lease::GrantedAt(), dos::lease::BreakAt(),
                               ended, dos::lease::BreakSeconds()))
      continue;
    if (!under) img.look = dos::lease::FileLook();
    break;
  }
  img.loaded = true;
  img.from_disk = true;
  img.open_tail.clear();
  img.dirty = false;
  img.last = dos::Milliseconds();
  dos::TestPoint("list-read");
}

void CreateList();
void Reapply();

// The list, read whole from disk into memory with the mark of what was
// read. Read failures are the runtime-error stop (with error checks off
// they stay pending, and nothing is kept); with OpenFailure::ErrorExit,
// failing to open it is the error exit. A read under a lease is taken at
// once; otherwise only once the list is seen to stand still (Settle): the
// run goes on meanwhile, its entries applied to the list as read, and
// nothing is written before.
void Load(OpenFailure on_failure) {
  ReadList(on_failure);
  if (!img.loaded) return;
  img.settling = !img.look.valid;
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
    // A list whose last change lay that long before the read has stood
    // still already: one look now completes it.
    if (now - img.read_at < kSettleMs && !dos::StoodStill(img.mark, kSettleMs))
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
      img.loaded = false;  // nothing of it is kept: the list stays as it is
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
    img.settling = !img.look.valid;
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
  img.look = dos::lease::FileLook();
  img.open_tail.clear();
  img.loaded = true;
  img.from_disk = false;
  img.dirty = false;
  img.last = dos::Milliseconds();
}

// The bytes of `buf` from `at` to `end`.
std::string TextAt(const ListBuf& buf, std::size_t at, std::size_t end) {
  std::string out;
  out.reserve(end - at);
  std::string_view front = buf.Front(), back = buf.Back();
  if (at < front.size())
    out.append(
        front.substr(at, (end < front.size() ? end : front.size()) - at));
  if (end > front.size()) {
    std::size_t from = at > front.size() ? at - front.size() : 0;
    out.append(back.substr(from, end - front.size() - from));
  }
  return out;
}

// Applies one entry to the list in memory; `did` tells what it did, for
// the counts.
Applied ApplyCounted(const Entry& e, Image::Did& did) {
  Applied a = ApplyEntry(img.buf, img.names, img.top, e);
  if (ChangesList(a)) img.dirty = true;
  switch (a) {
    case Applied::Kept:
      did = Image::Did::Kept;
      break;
    case Applied::Replaced:
      did = Image::Did::Replaced;
      break;
    case Applied::Unchanged:
    case Applied::Moved:
      did = Image::Did::Unchanged;
      break;
    case Applied::Added:
      did = e.named && e.opened ? Image::Did::Added : Image::Did::NoDesc;
      break;
  }
  return a;
}

// The entries not yet written, applied anew to a list just read.
void Reapply() {
  img.did.assign(img.pending.size(), Image::Did::Kept);
  for (std::size_t i = 0; i < img.pending.size(); ++i)
    ApplyCounted(img.pending[i], img.did[i]);
}

// The entries of a checkpoint, now on the list.
void CountWritten() {
  for (Image::Did d : img.did) {
    switch (d) {
      case Image::Did::Added:
        ++img.written.added;
        break;
      case Image::Did::Replaced:
        ++img.written.replaced;
        break;
      case Image::Did::Unchanged:
        ++img.written.unchanged;
        break;
      case Image::Did::Kept:
        ++img.written.kept;
        break;
      case Image::Did::NoDesc:
        ++img.written.nodesc;
        break;
    }
  }
  img.did.clear();
  img.pending.clear();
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

// The list's text in memory, in the order it is written: the top run, then
// the rest, each on both sides of its gap, then an open tail.
std::array<std::string_view, 5> Pieces() {
  return {img.top.buf.Front(), img.top.buf.Back(), img.buf.Front(),
          img.buf.Back(), img.open_tail};
}

// Writes the list in memory into the replacement file (made when there is
// none yet).
void WriteReplacement() {
  int rc = img.fd >= 0 ? 0 : CreateReplacement();
  // An empty list is one empty write, as ever.
  bool any = false;
  for (std::string_view p : Pieces()) {
    if (rc != 0 || p.empty()) continue;
    rc = dos::Write(img.fd, p.data(), p.size());
    any = true;
  }
  if (rc == 0 && !any) rc = dos::Write(img.fd, "", 0);
  if (rc != 0) Fail(rc);
}

// Whether the list the run would write is the one on disk, byte for byte.
bool AsOnDisk() {
  auto p = Pieces();
  return dos::MarkHolds(img.mark, {p.begin(), p.end()});
}

// The mark of the list the run has just put in place.
void MarkWritten() {
  dos::MarkReplaced(img.placed, img.mark);
  for (std::string_view p : Pieces())
    dos::MarkBytes(img.mark, p.data(), p.size());
  img.look = dos::lease::FileLook();
}

// FILES.BAK as this run's first replace puts it in place: the list as it
// was last read, holes kept, with the list's mode and owner, made and
// synced beside itself. A list the run made itself has none; nor has a
// list named FILES.BAK in its own directory.
void PrepareBackup() {
  if (img.backed_up || img.bak_fd >= 0 || !img.from_disk) return;
  std::string list = ListName(), bak = BackupName();
  if (dos::HostPath(list) == dos::HostPath(bak)) return;
  int in = -1;
  int rc = dos::OpenChecked(list, dos::OpenMode::Read, in);
  if (rc == dos::kFileNotFound) return;  // gone: the compare finds it
  if (rc == 0 && dos::CreateCopy(bak, in, img.bak_fd, img.bak) != 0)
    rc = dos::kNotOpen;  // closing the backup that never opened
  if (rc == 0) rc = dos::CopySparse(in, img.bak_fd);
  // Only the bytes read: what was added since follows under the lease.
  if (rc == 0) rc = dos::Truncate(img.bak_fd, img.mark.size);
  if (rc == 0) rc = dos::Seek(img.bak_fd, img.mark.size);
  std::string more;
  bool same = rc == 0 && img.mark.valid;
  if (same) {
    dos::lease::FileLook l = dos::lease::Observe(in);
    same = l.dev == img.mark.dev && l.ino == img.mark.ino &&
           dos::LookAgain(in, img.mark, more) != dos::Look::Changed;
  }
  if (rc == 0) rc = dos::Sync(img.bak_fd);
  if (in >= 0) (void)dos::Close(in);  // only read from
  if (rc != 0) Fail(rc);
  // Another list than the one read: the compare under the lease reads it
  // again, and the backup is made anew from that read.
  if (!same) DropBackup();
}

// Puts the backup in place, just before the list's replacement.
void CommitBackup() {
  if (img.bak_fd < 0) return;
  int rc = dos::Close(img.bak_fd);
  img.bak_fd = -1;
  bool changed = false;
  if (rc == 0) rc = dos::CommitReplacement(img.bak, nullptr, changed);
  img.bak = dos::Replacement();
  if (rc != 0) Fail(rc);
}

// Compares the list in place, open as `fd` under the lease, with the last
// read: Same, Grown (with what follows in `more`) or Changed.
dos::Look CompareLeased(int fd, std::string& more) {
  more.clear();
  dos::lease::FileLook now = dos::lease::Observe(fd);
  if (img.look.valid && dos::lease::Unchanged(now, img.look))
    return dos::Look::Same;
  if (!img.mark.valid || now.dev != img.mark.dev || now.ino != img.mark.ino)
    return dos::Look::Changed;
  return dos::LookAgain(fd, img.mark, more);
}

// The list's tail `more`, found after the last read under the lease, added
// to the list in memory, the replacement and the backup, as it came: its
// ended lines as lines, an unended last line kept last as it stands, so
// that the rest of that line, when it comes, completes it. False when it
// continues the last line read (or an open tail in a way the reading rules
// would change).
bool CarryTail(const std::string& more) {
  const std::string old = img.open_tail;
  std::size_t skip = 0;
  if (old.empty()) {
    std::string none;
    if (!AppendedLines(more, img.mark.last, none)) return false;
    // The LF of a CR read last is no line of its own.
    if (img.mark.last == '\r' && !more.empty() && more[0] == '\n') skip = 1;
  }
  std::string text = old;
  text.append(more, skip, std::string::npos);
  std::size_t n = EndedLines(text);
  std::string lines;
  AsLines(std::string_view(text).substr(0, n), lines);
  if (n > 0 && lines.compare(0, old.size(), old) != 0) return false;
  std::string rest = text.substr(n);
  // The replacement holds the open tail already.
  std::string add =
      n > 0 ? lines.substr(old.size()) + rest : text.substr(old.size());
  int rc = dos::Write(img.fd, add.data(), add.size());
  if (rc == 0 && img.bak_fd >= 0)
    rc = dos::Write(img.bak_fd, more.data(), more.size());
  if (rc != 0) Fail(rc);
  if (n > 0) {
    img.open_tail.clear();
    AddLines(lines);
  }
  img.open_tail = rest;
  dos::MarkBytes(img.mark, more.data(), more.size());
  return true;
}

// The whole of the open file `fd`, as lines of the list; false when it
// cannot be read.
bool LinesOf(int fd, std::string& lines) {
  lines.clear();
  if (dos::Seek(fd, 0) != 0) return false;
  std::string raw;
  std::vector<char> buf(1 << 16);
  for (;;) {
    std::size_t got = 0;
    if (dos::Read(fd, buf.data(), buf.size(), got) != 0) return false;
    if (got == 0) break;
    raw.append(buf.data(), got);
  }
  AsLines(raw, lines);
  return true;
}

// A board rewrote the old list after the run had read it: what it changed
// there, against `before` (the old list as the run put it aside), is taken
// into the list in memory. An entry it changed replaces the run's entry of
// that name (with the old entry's extent), and entries and lines it added
// are added at the end. True when anything was taken.
bool TakeRewrite(const std::string& before, const std::string& after) {
  ListBuf base, theirs;
  base.Append(before);
  theirs.Append(after);
  NameIndex bnames, tnames;
  TopRun none;
  std::string added;
  bool took = false;
  for (std::size_t at = 0; at < theirs.size();) {
    std::size_t next = 0;
    std::string_view line = LineAt(theirs, at, next);
    std::string name(line.substr(0, line.find_first_of(" \t")));
    OldEntry t;
    if (line.empty() || ContinuesEntry(line) ||
        !Find_in_BBS(theirs, tnames, none, name, t) || t.at != at) {
      // A line of the sysop's or the board's own: carried when new.
      std::string whole = std::string(line) + "\r\n";
      if (before.find(whole) == std::string::npos) added += whole;
      at = next;
      continue;
    }
    std::string entry = TextAt(theirs, t.at, t.end);
    OldEntry b;
    if (!Find_in_BBS(base, bnames, none, name, b)) {
      added += entry;
    } else if (TextAt(base, b.at, b.end) != entry) {
      OldEntry o;
      if (!Find_in_BBS(img.buf, img.names, img.top, name, o)) {
        added += entry;
      } else if (o.in_top) {
        Splice(img.top.buf, img.top.names, o.at, o.end, o.at, entry);
        took = true;
      } else {
        Splice(img.buf, img.names, o.at, o.end, o.at, entry);
        took = true;
      }
    }
    at = t.end > next ? t.end : next;
  }
  if (!added.empty()) {
    AddLines(added);
    took = true;
  }
  Dval.clear();
  return took;
}

// What reached the old list, kept open in `img.old`, since the run's last
// look at it, carried into the list in place. With `wait`, first waits
// (within the bound) until no writer is left on it; a writer that keeps it
// open past the bound leaves it watched, to the run's end.
void CarryFromOld(bool wait) {
  if (img.old < 0) return;
  bool free = false;
  if (wait) {
    Tries tries;
    for (;;) {
      dos::lease::Outcome o = dos::lease::TakeRead(img.old);
      if (o == dos::lease::Outcome::Granted) {
        img.leased = img.old;
        free = true;
        break;
      }
      if (o != dos::lease::Outcome::WriterOpen) break;
      Resumable("list-old-busy");
      if (!WaitResumable(tries)) break;
    }
  }
  std::string more;
  dos::Look l = dos::LookAgain(img.old, img.old_mark, more);
  ReleaseLease();
  if (l == dos::Look::Grown) {
    // Only whole lines while the writer may still add to the last one.
    std::size_t n = free ? more.size() : EndedLines(more);
    std::string lines;
    if (n > 0) {
      std::string_view got = std::string_view(more).substr(0, n);
      if (!AppendedLines(got, img.old_mark.last, lines)) {
        lines.clear();
        AsLines(got, lines);
      }
      dos::MarkBytes(img.old_mark, got.data(), got.size());
    }
    if (!lines.empty()) {
      // After an open tail in the list in place: that line is ended first,
      // rather than joined with another writer's line.
      std::string bytes = lines;
      if (!img.open_tail.empty()) {
        bytes = "\r\n" + lines;
        AddLines(img.open_tail + "\r\n");
        img.open_tail.clear();
      }
      if (int rc =
              dos::AppendToReplaced(img.placed, bytes.data(), bytes.size());
          rc != 0)
        rt::RunError(rc);
      AddLines(lines);
      dos::MarkBytes(img.mark, bytes.data(), bytes.size());
    }
  } else if (l == dos::Look::Changed) {
    // Rewritten after the run's read: what the board changed is taken into
    // the list in memory, which is then replaced again (the caller).
    std::string after;
    if (free && !img.old_text.empty() && LinesOf(img.old, after)) {
      if (TakeRewrite(img.old_text, after)) img.rewritten = true;
    } else {
      dos::Note(ListName(),
                "was rewritten by another program while this run replaced "
                "it; that rewrite did not reach the list");
      g_lost = true;
    }
    free = true;  // nothing more is taken from it
  }
  if (free) {
    (void)dos::Close(img.old);  // only read from
    img.old = -1;
    return;
  }
  if (wait && !g_lost) {
    g_lost = true;
    dos::Note(ListName(),
              "a writer kept the replaced list open for the whole bound; what "
              "it wrote there until this run ended is carried over, but lines "
              "it writes later will not reach the list");
  }
}

// Said once a run: the list was copied over in place with no write lease.
void NoteUnleasedCopy() {
  static bool said = false;
  if (said) return;
  said = true;
  dos::Note(ListName(),
            "was copied over in place without a write lease; a line another "
            "program wrote during the copy can be lost");
}

// The replace of a checkpoint under leases: written beside, compared and
// exchanged under a lease on the list in place. False when the run has
// fallen back to the settle rule meanwhile, with nothing replaced.
bool ReplaceLeased(Tries& tries) {
  bool beside = false;  // the replacement (and backup) is written
  for (;;) {
    if (!beside) {
      // Beside the list, with no lease taken: the board is never kept off
      // for the length of a sync.
      WriteReplacement();
      if (int rc = dos::Sync(img.fd); rc != 0) Fail(rc);
      PrepareBackup();
      beside = true;
      Resumable("list-compare");
    }
    if (!ListThere()) {
      // Removed meanwhile: made anew, as at a checkpoint.
      DropReplacement();
      beside = false;
      CreateList();
      Reapply();
      if (!img.dirty) return true;
      continue;
    }
    int fd = -1;
    if (int rc = dos::OpenChecked(ListName(), dos::OpenMode::Read, fd); rc != 0)
      Fail(rc);
    dos::lease::Outcome o = dos::lease::TakeRead(fd);
    if (o != dos::lease::Outcome::Granted) {
      (void)dos::Close(fd);  // only read from
      if (o == dos::lease::Outcome::WriterOpen) {
        Resumable("list-busy");
        if (WaitResumable(tries)) continue;
        FallBack("a writer kept it open for the whole bound");
      } else {
        FallBack(NoLeaseReason(o));
      }
      // The settle rule writes its own replacement.
      DropReplacement();
      return false;
    }
    img.leased = fd;
    Resumable("list-leased");
    std::string more;
    dos::Look l = CompareLeased(fd, more);
    if (l == dos::Look::Grown && !CarryTail(more)) l = dos::Look::Changed;
    if (l == dos::Look::Changed) {
      // Read again, still under the lease, and the entries applied anew;
      // the whole is then written beside again.
      DropReplacement();
      beside = false;
      img.loaded = false;
      ReadList(OpenFailure::RunError, fd);
      ReleaseLease();
      (void)dos::Close(fd);
      if (!img.loaded) {
        // The list was renamed meanwhile: the one in place is read.
        ReadList(OpenFailure::RunError);
        if (!img.loaded) Fail(dos::kAccessDenied);
      }
      Reapply();
      if (!img.dirty || AsOnDisk()) return true;
      continue;
    }
    Resumable("list-rename");
    if (img.repl.in_place) {
      // A copy over the list itself: under a write lease, which our own
      // read lease would refuse.
      ReleaseLease();
      (void)dos::Close(fd);
      int rc = dos::Close(img.fd);
      img.fd = -1;
      if (rc != 0) Fail(rc);
      CommitBackup();
      bool busy = false, unleased = false;
      rc = dos::CopyInPlaceLeased(img.repl, img.mark, busy, unleased);
      img.backed_up = true;
      if (busy) {
        // Open elsewhere, or changed before the write lease: from the top.
        DropReplacement();
        beside = false;
        if (!WaitResumable(tries)) Fail(dos::kAccessDenied);
        continue;
      }
      if (rc != 0) Fail(rc);
      if (unleased) NoteUnleasedCopy();
      img.placed = img.repl;
      img.repl = dos::Replacement();
      MarkWritten();
      return true;
    }
    CommitBackup();
    bool other = false;
    int rc = dos::ExchangeReplacement(img.repl, fd, other);
    if (rc != 0) {
      img.repl = dos::Replacement();
      Fail(rc);
    }
    if (other) {
      // A board renamed its own list over the old one: that is the base
      // now, read under a lease at the next try.
      ReleaseLease();
      (void)dos::Close(fd);
      DropReplacement();
      beside = false;
      continue;
    }
    img.backed_up = true;
    rc = dos::Close(img.fd);
    img.fd = -1;
    img.placed = img.repl;
    img.repl = dos::Replacement();
    // A writer whose open waited on the lease holds the old file once the
    // lease is let go: what the run read of it is put aside first.
    bool waited = dos::lease::BreakPending();
    if (waited && !LinesOf(fd, img.old_text)) img.old_text.clear();
    ReleaseLease();
    if (rc != 0) Fail(rc);
    img.old_mark = img.mark;
    MarkWritten();
    if (waited) {
      if (img.old >= 0) (void)dos::Close(img.old);
      img.old = fd;
      Resumable("list-replaced");
      CarryFromOld(true);
      img.old_text.clear();
      if (img.rewritten) {
        // The board's rewrite taken: the entries of this checkpoint applied
        // to it anew, their counters from it, and the list replaced again.
        img.rewritten = false;
        std::vector<Image::Did> did = img.did;  // counted as first applied
        Reapply();
        img.did = did;
        img.dirty = true;
        beside = false;
        continue;
      }
    } else {
      (void)dos::Close(fd);  // only read from
    }
    return true;
  }
}

// Compares the list with what was read from it until it holds no more than
// that: what another program appended meanwhile is carried over to the end
// of the list in memory and of the replacement file, and the list looked at
// again. Same or Changed; with Same the list is kept open in `old`. A line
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
    if (int rc = dos::Write(img.fd, lines.data(), lines.size()); rc != 0)
      Fail(rc);
    if (img.bak_fd >= 0) {
      if (int rc = dos::Write(img.bak_fd, more.data(), n); rc != 0) Fail(rc);
    }
    AddLines(lines);
    dos::MarkBytes(img.mark, more.data(), n);
  }
}

// After the replacement `r` took the list's place: what reached the old
// list, kept open in `old`, since the last look (through a descriptor that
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

// The replace of a checkpoint by the settle rule.
void ReplaceSettled(Tries& tries) {
  for (;;) {
    WriteReplacement();
    PrepareBackup();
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
    int rc = dos::Sync(img.fd);
    int c = dos::Close(img.fd);
    img.fd = -1;
    if (rc == 0) rc = c;
    if (rc != 0) {
      if (old >= 0) (void)dos::Close(old);
      Fail(rc);
    }
    CommitBackup();
    img.backed_up = true;
    bool changed = false;
    dos::Replacement r = img.repl;
    if (r.in_place) {
      // Under a write lease where one can be had.
      bool busy = false, unleased = false;
      if (old >= 0) (void)dos::Close(old);  // ours would refuse the lease
      old = -1;
      rc = dos::CopyInPlaceLeased(r, img.mark, busy, unleased);
      if (busy) {
        DropReplacement();
        if (!WaitForNextTry(tries)) rt::RunError(dos::kAccessDenied);
        continue;
      }
      if (unleased) NoteUnleasedCopy();
    } else {
      rc = dos::CommitReplacement(r, nullptr, changed);
    }
    img.repl = dos::Replacement();
    if (rc != 0) rt::RunError(rc);
    if (!r.in_place) CarryLateAppends(r, old);
    if (old >= 0) (void)dos::Close(old);
    img.placed = r;
    MarkWritten();
    break;
  }
}

// Writes the list in memory to disk, when it differs from the list there.
void WriteOut() {
  // A dry run writes nothing: the list in memory keeps what the run did.
  if (img.writing || DizCFG::DryRun) return;
  // Nothing is decided on a read not yet taken.
  Tries tries;
  Settle(tries);
  if (!img.loaded) return;
  CarryFromOld(false);
  // The list on disk is what the run has: nothing to write.
  if (!img.dirty || AsOnDisk()) {
    CountWritten();
    img.dirty = false;
    img.last = dos::Milliseconds();
    StateCheckpoint();
    return;
  }
  img.writing = true;
  if (g_settle || !ReplaceLeased(tries)) ReplaceSettled(tries);
  CountWritten();
  img.dirty = false;
  img.last = dos::Milliseconds();
  img.writing = false;
  dos::TestPoint("list-written");
  StateCheckpoint();
}

// At a stop: what the run has is written, unless the stop came from
// writing it. A stop at a point of a checkpoint where nothing is half
// done lets go of the lease and writes anew from the start.
void WriteOutAtStop() {
  ReleaseLease();
  if (img.writing && !img.resumable) {
    DropReplacement();
    return;
  }
  if (img.writing) {
    DropReplacement();
    img.writing = false;
    img.resumable = false;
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
  CarryFromOld(false);
  DropReplacement();
}

// Milliseconds between two checkpoints.
uint64_t Interval() {
  // A test can have a checkpoint after every entry.
  std::string v = dos::TestKnob(dos::Knob::CheckpointMs);
  if (!v.empty()) return uint64_t(std::atoll(v.c_str()));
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
  img.did.push_back(Image::Did::Kept);
  return ApplyCounted(img.pending.back(), img.did.back());
}

ListCounts WrittenCounts() { return img.written; }

void CheckpointIfDue() {
  if (dos::Milliseconds() - img.last >= Interval()) WriteOut();
}

bool ListLinesMayBeLost() { return g_lost; }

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

bool ListLoaded() { return img.loaded; }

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
  CarryFromOld(false);
  DropReplacement();
}

void ForgetList() {
  WriteList();
  if (img.old >= 0) (void)dos::Close(img.old);
  img = Image();
}

}  // namespace Tulvek
