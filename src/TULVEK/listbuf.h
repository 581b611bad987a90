// The list in memory: one buffer of lines, each ended by CR LF, with a gap
// in it.
//
// The buffer's text is the bytes before the gap joined to the bytes after
// it. The gap always lies between two lines. An entry replaced where it
// stood moves the gap there and writes into it, so that only the bytes
// between the last change and this one move; a walk replaces its entries
// in list order, and moves every byte about once in all. Lines added at
// the end go after the last byte kept, wherever the gap is. Offsets given
// to and returned by the calls below count in the text, the gap left out;
// places count in `bytes`, the gap counted.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace Tulvek {

struct ListBuf {
  std::vector<char> bytes;  // before the gap, the gap, after it
  std::size_t gap = 0;      // where the gap begins: a line's start
  std::size_t gap_len = 0;

  // The length of the text.
  std::size_t size() const { return bytes.size() - gap_len; }
  bool empty() const { return size() == 0; }
  void clear() {
    bytes.clear();
    gap = gap_len = 0;
  }
  // Where the text's byte `at` lies in `bytes`; the end of the text for
  // its size.
  std::size_t Place(std::size_t at) const {
    return at < gap ? at : at + gap_len;
  }
  // The text's offset of `bytes[p]`, which lies outside the gap.
  std::size_t Offset(std::size_t p) const { return p < gap ? p : p - gap_len; }
  // The text before and after the gap.
  std::string_view Front() const { return std::string_view(bytes.data(), gap); }
  std::string_view Back() const {
    return std::string_view(bytes.data() + gap + gap_len,
                            bytes.size() - gap - gap_len);
  }
  // Appends bytes to the text (a list being read, lines added at its end).
  void Append(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
};

// Told of bytes about to move inside the buffer, so that what holds places
// in it (the name index) stays true.
class MoveWatcher {
 public:
  // The lines of buf.bytes[from, to) are about to move by `by` bytes (a
  // move that keeps the order of every line kept).
  virtual void Moving(const ListBuf& buf, std::size_t from, std::size_t to,
                      std::ptrdiff_t by) = 0;
  virtual ~MoveWatcher() = default;
};

// The line that begins at `at` without its CR LF; `next` is where the next
// one begins.
std::string_view LineAt(const ListBuf& buf, std::size_t at, std::size_t& next);

// The end of the run of bytes that `p` lies in: the gap's start, or the
// end of the buffer.
std::size_t RunEnd(const ListBuf& buf, std::size_t p);

// Moves the gap to the text's offset `to`, a line's start: the bytes
// between its old place and `to` cross it.
void MoveGap(ListBuf& buf, MoveWatcher& watcher, std::size_t to);

// Widens the gap to hold at least `need` bytes, and room for more, so that
// entries that keep growing the list move the bytes after the gap only now
// and then.
void WidenGap(ListBuf& buf, MoveWatcher& watcher, std::size_t need);

}  // namespace Tulvek
