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
// The list is shared with the board that serves it: it is read and
// replaced under kernel leases (listlease.cc), or by the settle rule where
// no lease can be trusted (listsettle.cc); what the board adds meanwhile is
// carried into the new list (listcarry.cc).
#include "TULVEK/listimage.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/listimage_internal.h"
#include "TULVEK/runpaths.h"
#include "TULVEK/runstate.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"
#include "platform/lease.h"
#include "platform/testpoint.h"

namespace Tulvek {

namespace {

using Line = rt::Str<255>;

}  // namespace

Image img;

// The run keeps to the settle rule: no lease could be had or trusted. Once
// fallen back, a run stays there.
bool g_settle = false;
// A writer kept a replaced list open past the bound: what it writes later
// may not reach the list.
bool g_lost = false;

void ReleaseLease() {
  if (img.leased < 0) return;
  dos::lease::Release(img.leased);
  img.leased = -1;
}

namespace {

void DropBackup() {
  if (img.bak_fd >= 0) (void)dos::Close(img.bak_fd);
  img.bak_fd = -1;
  dos::DropReplacement(img.bak);
  img.bak = dos::Replacement();
}

}  // namespace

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

// The list read from disk once into memory with the mark of what was read:
// under a read lease where one serves (`leased`: the caller holds one on
// the list already, and the read must be of that very file).
void ReadList(OpenFailure on_failure, int leased) {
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

namespace {

// Applies one entry to the list in memory; `did` tells what it did, for
// the counts.
void ApplyCounted(const Entry& e, Outcome& did) {
  Applied a = ApplyEntry(img.buf, img.names, img.top, e);
  if (ChangesList(a)) img.dirty = true;
  did = OutcomeOf(a, e);
}

}  // namespace

// The entries not yet written, applied anew to a list just read.
void Reapply() {
  img.did.assign(img.pending.size(), Outcome::Kept);
  for (std::size_t i = 0; i < img.pending.size(); ++i)
    ApplyCounted(img.pending[i], img.did[i]);
}

namespace {

// The entries of a checkpoint, now on the list.
void CountWritten() {
  for (Outcome d : img.did) img.written.Add(d);
  img.did.clear();
  img.pending.clear();
}

// Creates the replacement file of the next checkpoint.
int CreateReplacement() {
  int rc = dos::CreateReplacement(ListName(), img.fd, img.repl);
  if (rc != 0) img.fd = -1;
  return rc;
}

}  // namespace

// Adds lines to the end of the list in memory.
void AddLines(std::string_view lines) {
  std::size_t end = img.buf.size();
  Splice(img.buf, img.names, end, end, end, lines);
}

namespace {

// The list's text in memory, in the order it is written: the top run, then
// the rest, each on both sides of its gap, then an open tail.
std::array<std::string_view, 5> Pieces() {
  return {img.top.buf.Front(), img.top.buf.Back(), img.buf.Front(),
          img.buf.Back(), img.open_tail};
}

}  // namespace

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

namespace {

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
  // Once the list is in memory, whether it is still there is looked at
  // where it is replaced: a list a board removed meanwhile is made anew at
  // the next checkpoint, with every entry not yet written applied to it, as
  // it would be here (ReplaceLeased, ReplaceSettled).
  if (img.loaded) {
  } else if (ListThere()) {
    Load(OpenFailure::ErrorExit);
  } else {
    CreateList();
    Reapply();
  }
  if (img.fd < 0 && !DizCFG::DryRun) {
    if (int rc = CreateReplacement(); rc != 0) DizFiles::Ferror(rc);
  }
}

Outcome TakeEntry(Entry e) {
  img.pending.push_back(std::move(e));
  img.did.push_back(Outcome::Kept);
  ApplyCounted(img.pending.back(), img.did.back());
  return img.did.back();
}

void ListCounts::Add(Outcome o) {
  switch (o) {
    case Outcome::Added:
      ++added;
      break;
    case Outcome::Replaced:
      ++replaced;
      break;
    case Outcome::Unchanged:
      ++unchanged;
      break;
    case Outcome::Kept:
      ++kept;
      break;
    case Outcome::NoDescription:
      ++nodesc;
      break;
    case Outcome::Failed:
      ++failed;
      break;
  }
}

ListCounts WrittenCounts() { return img.written; }

void CheckpointIfDue() {
  if (dos::Milliseconds() - img.last >= Interval()) WriteOut();
}

bool ListLinesMayBeLost() { return g_lost; }

bool ListNames(std::string_view name) {
  if (!img.loaded) {
    if (!ListThere()) return false;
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
  CarryFromOld(false);
  DropReplacement();
}

void ForgetList() {
  WriteList();
  if (img.old >= 0) (void)dos::Close(img.old);
  img = Image();
}

}  // namespace Tulvek
