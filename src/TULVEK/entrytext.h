// An archive's old entry in the list in memory: found by its name, its
// extent and its counter, and the new entry applied in its place (or at
// the end, or first).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TULVEK/entry.h"
#include "TULVEK/listbuf.h"
#include "TULVEK/nameindex.h"

namespace Tulvek {

// A name line begins the next entry: a full stop among its first nine
// characters.
bool IsNameLine(std::string_view line);

// The download counter of a name line: the run of digits that ends at the
// last character inside the first "[" (column 2 on) before the first "]"
// or the line's last character, without leading zeros.
std::string CounterOf(std::string_view line);

// The start of the first line of the list that is the name line of `name`,
// or npos.
std::size_t FindLine(const ListBuf& buf, NameIndex& names,
                     std::string_view name);

// Looks for the archive's old entry in the list: its name line at `at`,
// its last line ending before `end`. Takes its counter into Dval.
bool Find_in_BBS(const ListBuf& buf, NameIndex& names, std::string_view name,
                 std::size_t& at, std::size_t& end);

// What applying an entry did to the list.
enum class Applied {
  Kept,      // the archive is listed and keeps its old entry
  Replaced,  // its old entry was replaced
  Added,     // it was not listed: its entry is new
};

// Applies one entry to the list: the lookup of its old entry, the keep
// decision and the new entry where the old one stood, at the end, or first.
Applied ApplyEntry(ListBuf& buf, NameIndex& names, const Entry& e);

// Takes text[at, end) out and then puts `text` (whole lines) at `to`, an
// offset of the text as it is without the lines taken out; the index is
// kept true.
void Splice(ListBuf& buf, NameIndex& index, std::size_t at, std::size_t end,
            std::size_t to, std::string_view text);

}  // namespace Tulvek
