// The list read and replaced by the settle rule.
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

constexpr unsigned kLongestWait = 2000;

uint64_t TriesBound() {
  // A test of the give-up need not take a minute.
  std::string v = dos::TestKnob(dos::Knob::RetryMs);
  if (!v.empty()) return uint64_t(std::atoll(v.c_str()));
  return 60000;
}

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace Tulvek
