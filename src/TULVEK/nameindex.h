// The list's name index: where the old entry of an archive begins, found
// without reading the list from its start.
//
// A line that begins with a name character is filed under its key: the
// hash of its leading run of name characters, in upper case. For each key
// the index holds how many lines have it and where (in the buffer, the gap
// counted) the first of them begins. A plain name (name characters only,
// shorter than the name field) is the name line of exactly those lines
// whose key is its own, so its first matching line is the key's first
// line; every other name, and a key that two different runs share, is
// looked up by reading the list from its start, as NameMatches decides.
//
// Offsets are kept true through every change of the buffer made with
// Splice: only the lines whose bytes move have theirs changed, found by
// reading their keys. When the first line of a key is taken out while
// others remain, the index keeps only a point at or before which none of
// them lies, and the next lookup of that key reads on from the line there
// (twins are rare); moving bytes may leave that point earlier than need
// be, never later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "TULVEK/listbuf.h"

namespace Tulvek {

// Whether a line of the list is the name line of the archive `name`: it
// starts with the name, and the name ends there (line end, a character that
// cannot continue a DOS file name, or a name that fills the name field of
// `first_col` - 1 characters). A long name (more than 12 characters) is the
// whole first word of the line instead: line end, a blank, a tab or another
// control character after it. Letter case a to z aside, both ways.
bool NameMatches(std::string_view line, std::string_view name,
                 unsigned first_col);

// Whether a character may continue a DOS file name.
bool IsNameChar(char c);

// The key of a line (or a name): its leading run of name characters, in
// upper case, hashed; 0 when it begins with no name character.
uint64_t NameKey(std::string_view line);

class NameIndex : public MoveWatcher {
 public:
  static constexpr std::size_t npos = std::size_t(-1);

  // Forgets everything: the buffer is filed anew once lookups need it.
  void Reset();
  // Files every line of `buf`; false (and nothing filed) when the buffer is
  // too large for the index's offsets.
  bool Build(const ListBuf& buf);
  bool Built() const { return built_; }
  // Counts bytes that lookups read without the index. A run of few lookups
  // reads the list; once they have read it more than twice over, filing it
  // costs less than reading on.
  void Scanned(std::size_t n) { scanned_ += n; }
  bool Due(std::size_t size) const { return scanned_ > 2 * size; }

  // The lines of buf.bytes[from, to), just placed there, filed; or, before
  // they are taken out, unfiled. Nothing while the index is not built.
  void Add(const ListBuf& buf, std::size_t from, std::size_t to);
  void Remove(const ListBuf& buf, std::size_t from, std::size_t to);
  // The lines of buf.bytes[from, to) are about to move by `by` bytes (a
  // move that keeps the order of every line kept).
  void Moving(const ListBuf& buf, std::size_t from, std::size_t to,
              std::ptrdiff_t by) override;

  // The start of the first line with key `k` (an offset of the text), or
  // npos when no line has it.
  std::size_t First(const ListBuf& buf, uint64_t k);

 private:
  std::size_t Slot(uint64_t k) const;
  void Grow();
  void File(const ListBuf& buf, std::size_t from, std::size_t to);

  bool built_ = false;
  std::size_t scanned_ = 0;
  // One open-addressed table in three columns; a key keeps its slot when
  // its count falls to 0, until the table grows.
  std::vector<uint64_t> keys_;  // 0: a free slot
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> first_;  // first line, or the point to read on from
  std::vector<uint8_t> unsure_;  // first_ is that point
  std::size_t used_ = 0;
  // The slots a move changes and their new offsets, collected before any
  // is changed: a line's new place may be another's old one.
  std::vector<std::pair<std::size_t, uint32_t>> moves_;
};

// The start of the first line of `buf` that is the name line of `name`
// (NameMatches with the name field of `first_col`), or npos: through the
// index where the name allows it, once it is due.
std::size_t FindNameLine(const ListBuf& buf, NameIndex& index,
                         std::string_view name, unsigned first_col);
// The same by reading the lines of `buf` from the first.
std::size_t ScanNameLine(const ListBuf& buf, std::string_view name,
                         unsigned first_col);

}  // namespace Tulvek
