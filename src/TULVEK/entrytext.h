// An archive's old entry in the list in memory: found by its name, its
// extent and its counter, and the new entry applied in its place (or at
// the end, or first).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TULVEK/entry.h"
#include "TULVEK/listbuf.h"
#include "TULVEK/nameindex.h"
#include "TULVEK/tulvek.h"

namespace Tulvek {

// Whether a line after a name line belongs to its entry: it begins with a
// blank or a tab, or, with the wrap character in column 1, with that. Any
// other line, an empty one included, is none of the entry's (a header, a
// separator, a comment, a footer, the next entry).
bool ContinuesEntry(std::string_view line);

// The download counter of a name line: the run of digits that ends at the
// last character inside the first "[" (column 2 on) before the first "]"
// or the line's last character, without leading zeros.
std::string CounterOf(std::string_view line);

// The entries put first (AddToTop) since the list was read, kept apart from
// the rest of it: the list's text is the top run's followed by the
// buffer's. An entry put first goes into the top run's gap, kept at its
// start, so that it moves nothing else; the rest is changed in list order
// as without AddToTop.
struct TopRun {
  ListBuf buf;
  NameIndex names;
  void clear() {
    buf.clear();
    names.Reset();
  }
};

// The start of the first line of `buf` that is the name line of `name`, or
// npos.
std::size_t FindLine(const ListBuf& buf, NameIndex& names,
                     std::string_view name);

// Whether a line of the list (the top run, then the rest) is the name line
// of `name`.
bool Listed(const ListBuf& buf, NameIndex& names, TopRun& top,
            std::string_view name);

// Where an archive's old entry lies: its name line at `at` of the top run
// or of the rest, its lines ending before `end`. An entry that ends the top
// run goes on with the rest's lines before `rest_end` that continue it.
struct OldEntry {
  bool in_top = false;
  std::size_t at = 0, end = 0, rest_end = 0;
};

// Looks for the archive's old entry in the list (the first line that is its
// name line) and takes its counter into Dval.
bool Find_in_BBS(const ListBuf& buf, NameIndex& names, TopRun& top,
                 std::string_view name, OldEntry& old);

// What applying an entry did to the list.
enum class Applied {
  Kept,       // the archive is listed and keeps its old entry
  Replaced,   // its old entry was replaced
  Unchanged,  // the new entry is the old one byte for byte, left as it is
  Moved,      // ... put first (AddToTop), as it is
  Added,      // it was not listed: its entry is new
};

// Whether the list is changed by what an entry did to it.
inline bool ChangesList(Applied a) {
  return a == Applied::Replaced || a == Applied::Moved || a == Applied::Added;
}

// Applies one entry to the list: the lookup of its old entry, the keep
// decision and the new entry where the old one stood, at the end, or first.
Applied ApplyEntry(ListBuf& buf, NameIndex& names, TopRun& top, const Entry& e);

// What became of the archive whose entry `e` did `a` to the list: an entry
// replaced by the same bytes, also one that only moved to the top, is
// unchanged; a new entry is added, or without description when the
// archive brought none.
Outcome OutcomeOf(Applied a, const Entry& e);

// Takes out of the list (the top run, then the rest) every entry whose
// name line `pick` chooses, with the lines that continue it; `pick` is
// shown each line, in list order, that begins an entry (no empty line, none
// that continues one). Returns the name lines taken out, in that order.
std::vector<std::string> RemoveEntries(
    ListBuf& buf, NameIndex& names, TopRun& top,
    const std::function<bool(std::string_view line)>& pick);

// Takes text[at, end) out and then puts `text` (whole lines) at `to`, an
// offset of the text as it is without the lines taken out; the index is
// kept true.
void Splice(ListBuf& buf, NameIndex& index, std::size_t at, std::size_t end,
            std::size_t to, std::string_view text);

}  // namespace Tulvek
