// What another program adds to the list while the run replaces it,
// carried into the new list: a tail appended before the replace (under the
// lease or by the settle rule), lines that reach the old file through a
// descriptor opened before, and what a writer whose open waited on the
// lease adds to (or rewrites in) the old file the new list replaced. The
// old file is kept open, and watched, until no writer is left on it.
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

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace Tulvek
