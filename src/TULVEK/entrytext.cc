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

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a listed archive: whether the list stays as it is. An archive that
// brings no readable description file keeps its old entry.
bool KeepList(const Entry& e) {
  return DizCFG::Onlynewer || !e.named || !e.opened;
}

// Whether the name line carries a download counter: a bracketed number
// right after the name, as in "FOO.ZIP  [84] text".
bool CarriesCounter(std::string_view line, std::string_view name) {
  std::size_t p = line.find_first_not_of(' ', name.size());
  return p != std::string_view::npos && line[p] == '[' &&
         !CounterOf(line).empty();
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

bool IsNameLine(std::string_view line) {
  return line.substr(0, 9).find('.') != std::string_view::npos;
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
  return std::string(line.substr(run, to - run));
}

std::size_t FindLine(const ListBuf& buf, NameIndex& names,
                     std::string_view name) {
  return FindNameLine(buf, names, name, FirstColumn());
}

bool Find_in_BBS(const ListBuf& buf, NameIndex& names, std::string_view name,
                 std::size_t& at, std::size_t& end) {
  Dval.clear();
  at = FindLine(buf, names, name);
  if (at == std::string_view::npos) return false;
  std::size_t next = 0;
  Dval = CounterOf(LineAt(buf, at, next));
  for (end = next; end < buf.size();) {
    std::size_t after = 0;
    if (IsNameLine(LineAt(buf, end, after))) break;
    end = after;
  }
  return true;
}

Applied ApplyEntry(ListBuf& buf, NameIndex& names, const Entry& e) {
  std::size_t at = 0, end = 0;
  bool found = Find_in_BBS(buf, names, e.name, at, end);
  if (found && KeepList(e)) return Applied::Kept;
  if (found && DizCFG::DLCstring.empty()) {
    std::size_t next = 0;
    if (CarriesCounter(LineAt(buf, at, next), e.name)) NoteLostCounter(e.name);
  }
  std::string lines = EntryText(e);
  if (!found) at = end = buf.size();
  std::size_t to = DizCFG::AddToTop ? 0 : at;
  Splice(buf, names, at, end, to, lines);
  return found ? Applied::Replaced : Applied::Added;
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

}  // namespace Tulvek
