// The list read and replaced under a kernel lease.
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

}  // namespace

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

namespace {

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

}  // namespace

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
        std::vector<Outcome> did = img.did;  // counted as first applied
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

}  // namespace Tulvek
