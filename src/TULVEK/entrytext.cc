// The old entry of an archive in the list in memory, and the new one
// applied in its place.
#include "TULVEK/entrytext.h"

#include <cstring>

#include "DIZCFG/dizcfg.h"
#include "TULVEK/runpaths.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"

namespace Tulvek {

rt::Str<79> Dval;
bool DvalWhole = false;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a listed archive: whether the list stays as it is. An archive that
// brings no readable description file keeps its old entry.
bool KeepList(const Entry& e) {
  return DizCFG::Onlynewer || !e.named || !e.opened;
}

// Whether the name line's first "[" is the first character after the name
// that is no blank or tab, as in "FOO.ZIP  [84] text": the download
// counter's own place.
bool CounterAfterName(std::string_view line, std::string_view name) {
  std::size_t p = line.find_first_not_of(" \t", name.size());
  return p != std::string_view::npos && line[p] == '[' &&
         line.find('[', 1) == p;
}

// Whether the name line carries a download counter: a bracketed number
// right after the name.
bool CarriesCounter(std::string_view line, std::string_view name) {
  return CounterAfterName(line, name) && !CounterOf(line).empty();
}

// Said once in a run, when an entry with a counter is replaced while no
// counter template is set: the counter is lost.
void NoteLostCounter(std::string_view name) {
  static bool said = false;
  if (said) return;
  said = true;
  dos::Note(name,
            "replaced entries lose their download counters while DLCOUNTER "
            "is not set; to keep them, set DLCOUNTER = [00] in TULVEK.CFG");
}

}  // namespace

bool ContinuesEntry(std::string_view line) {
  if (line.empty()) return false;
  char c = line[0];
  // With the wrap text in column 1, its first character begins the entry's
  // own lines.
  return c == ' ' || c == '\t' ||
         (NextColumn() == 1 && !DizCFG::PreDesc.empty() &&
          c == DizCFG::PreDesc[0]);
}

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
  // More digits than a counter holds: its last ones, as a template too
  // narrow for them leaves out the leading ones.
  if (to - run > Dval.capacity) run = to - Dval.capacity;
  return std::string(line.substr(run, to - run));
}

std::size_t FindLine(const ListBuf& buf, NameIndex& names,
                     std::string_view name) {
  return FindNameLine(buf, names, name, FirstColumn());
}

bool Listed(const ListBuf& buf, NameIndex& names, TopRun& top,
            std::string_view name) {
  return FindLine(top.buf, top.names, name) != std::string_view::npos ||
         FindLine(buf, names, name) != std::string_view::npos;
}

namespace {

// The end of the entry lines that follow the line ending before `from`:
// the start of the first line from there on that does not continue an
// entry, or the text's end.
std::size_t EntryEnd(const ListBuf& buf, std::size_t from) {
  std::size_t end = from;
  while (end < buf.size()) {
    std::size_t after = 0;
    if (!ContinuesEntry(LineAt(buf, end, after))) break;
    end = after;
  }
  return end;
}

// The text of buf's bytes [at, end), on both sides of the gap.
std::string TextOf(const ListBuf& buf, std::size_t at, std::size_t end) {
  std::string_view front = buf.Front(), back = buf.Back();
  std::string text;
  if (at < front.size())
    text = front.substr(at, (end < front.size() ? end : front.size()) - at);
  if (end > front.size()) {
    std::size_t from = at > front.size() ? at - front.size() : 0;
    text += back.substr(from, end - front.size() - from);
  }
  return text;
}

// The old entry's lines, as the list holds them.
std::string OldText(const ListBuf& buf, const TopRun& top,
                    const OldEntry& old) {
  if (!old.in_top) return TextOf(buf, old.at, old.end);
  return TextOf(top.buf, old.at, old.end) + TextOf(buf, 0, old.rest_end);
}

// Puts whole lines first in the top run: into the end of the gap, kept at
// the run's start, so that nothing kept moves.
void PutFirst(TopRun& top, std::string_view text) {
  if (text.empty()) return;  // an entry of no lines (an unreadable file)
  ListBuf& b = top.buf;
  MoveGap(b, top.names, 0);
  if (b.gap_len < text.size()) WidenGap(b, top.names, text.size());
  std::size_t p = b.gap_len - text.size();
  std::memcpy(b.bytes.data() + p, text.data(), text.size());
  b.gap_len = p;
  top.names.Add(b, p, p + text.size());
}

}  // namespace

bool Find_in_BBS(const ListBuf& buf, NameIndex& names, TopRun& top,
                 std::string_view name, OldEntry& old) {
  Dval.clear();
  DvalWhole = false;
  old = OldEntry();
  old.in_top = true;
  old.at = FindLine(top.buf, top.names, name);
  if (old.at == std::string_view::npos) {
    old.in_top = false;
    old.at = FindLine(buf, names, name);
    if (old.at == std::string_view::npos) return false;
  }
  const ListBuf& in = old.in_top ? top.buf : buf;
  std::size_t next = 0;
  std::string_view line = LineAt(in, old.at, next);
  Dval = CounterOf(line);
  DvalWhole = CounterAfterName(line, name);
  old.end = EntryEnd(in, next);
  // The top run's last entry goes on into the rest's first lines.
  if (old.in_top && old.end == top.buf.size()) old.rest_end = EntryEnd(buf, 0);
  return true;
}

Applied ApplyEntry(ListBuf& buf, NameIndex& names, TopRun& top,
                   const Entry& e) {
  OldEntry old;
  bool found = Find_in_BBS(buf, names, top, e.name, old);
  if (found && KeepList(e)) return Applied::Kept;
  if (found && DizCFG::DLCstring.empty()) {
    std::size_t next = 0;
    const ListBuf& in = old.in_top ? top.buf : buf;
    if (CarriesCounter(LineAt(in, old.at, next), e.name))
      NoteLostCounter(e.name);
  }
  std::string lines = EntryText(e);
  bool first = DizCFG::AddToTop;
  bool same = found && old.end - old.at + old.rest_end == lines.size() &&
              OldText(buf, top, old) == lines;
  if (same && (!first || (old.at == 0 && (old.in_top || top.buf.empty()))))
    return Applied::Unchanged;  // as it is and where it goes already
  if (!found) {
    if (first)
      PutFirst(top, lines);
    else
      Splice(buf, names, buf.size(), buf.size(), buf.size(), lines);
    return Applied::Added;
  }
  if (old.rest_end > 0) Splice(buf, names, 0, old.rest_end, 0, "");
  ListBuf& in = old.in_top ? top.buf : buf;
  NameIndex& index = old.in_top ? top.names : names;
  if (first) {
    Splice(in, index, old.at, old.end, old.at, "");
    PutFirst(top, lines);
  } else {
    Splice(in, index, old.at, old.end, old.at, lines);
  }
  return same ? Applied::Moved : Applied::Replaced;
}

std::vector<std::string> RemoveEntries(
    ListBuf& buf, NameIndex& names, TopRun& top,
    const std::function<bool(std::string_view line)>& pick) {
  std::vector<std::string> out;
  auto pass = [&](ListBuf& in, NameIndex& index, bool in_top) {
    std::size_t at = 0;
    while (at < in.size()) {
      std::size_t next = 0;
      std::string_view line = LineAt(in, at, next);
      if (line.empty() || ContinuesEntry(line) || !pick(line)) {
        at = next;
        continue;
      }
      out.emplace_back(line);
      std::size_t end = EntryEnd(in, next);
      // The top run's last entry goes on into the rest's first lines.
      if (in_top && end == in.size())
        if (std::size_t rest_end = EntryEnd(buf, 0); rest_end > 0)
          Splice(buf, names, 0, rest_end, 0, "");
      Splice(in, index, at, end, at, "");
    }
  };
  pass(top.buf, top.names, true);
  pass(buf, names, false);
  return out;
}

void Splice(ListBuf& buf, NameIndex& index, std::size_t at, std::size_t end,
            std::size_t to, std::string_view text) {
  if (end > at) {
    // Taken out: the gap moved there takes them in.
    MoveGap(buf, index, at);
    std::size_t p = buf.gap + buf.gap_len;
    index.Remove(buf, p, p + (end - at));
    buf.gap_len += end - at;
  }
  if (text.empty()) return;
  if (to == buf.size() && !(to == buf.gap && buf.gap_len >= text.size())) {
    // At the end: after the last byte, the gap where it is.
    std::size_t from = buf.bytes.size();
    buf.Append(text);
    index.Add(buf, from, buf.bytes.size());
    return;
  }
  MoveGap(buf, index, to);
  if (buf.gap_len < text.size()) WidenGap(buf, index, text.size());
  std::memcpy(buf.bytes.data() + buf.gap, text.data(), text.size());
  index.Add(buf, buf.gap, buf.gap + text.size());
  buf.gap += text.size();
  buf.gap_len -= text.size();
}

Outcome OutcomeOf(Applied a, const Entry& e) {
  switch (a) {
    case Applied::Kept:
      return Outcome::Kept;
    case Applied::Replaced:
      return Outcome::Replaced;
    case Applied::Unchanged:
    case Applied::Moved:
      return Outcome::Unchanged;
    case Applied::Added:
      break;
  }
  return e.named && e.opened ? Outcome::Added : Outcome::NoDescription;
}

}  // namespace Tulvek
