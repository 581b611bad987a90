// The list's gap buffer (see listbuf.h).
#include "TULVEK/listbuf.h"

#include <cstring>

namespace Tulvek {

std::size_t RunEnd(const ListBuf& buf, std::size_t p) {
  return p < buf.gap ? buf.gap : buf.bytes.size();
}

std::string_view LineAt(const ListBuf& buf, std::size_t at, std::size_t& next) {
  std::size_t p = buf.Place(at);
  std::size_t to = RunEnd(buf, p);
  const char* b = buf.bytes.data();
  const void* nl = std::memchr(b + p, '\n', to - p);
  std::size_t end = nl ? std::size_t(static_cast<const char*>(nl) - b) : to;
  // The LF's place is converted before adding 1: the place after it may be the gap's first byte,
  // for which Offset does not hold.
  next = buf.Offset(end) + 1;
  return std::string_view(b + p, end - p - 1);
}

void MoveGap(ListBuf& buf, MoveWatcher& watcher, std::size_t to) {
  if (to == buf.gap) return;
  char* b = buf.bytes.data();
  std::size_t n = buf.gap_len;
  if (n == 0) {
    buf.gap = to;
    return;
  }
  if (to < buf.gap) {
    // The watcher is told before the bytes move, while the places it holds still match the buffer.
    watcher.Moving(buf, to, buf.gap, std::ptrdiff_t(n));
    std::memmove(b + to + n, b + to, buf.gap - to);
  } else {
    watcher.Moving(buf, buf.gap + n, to + n, -std::ptrdiff_t(n));
    std::memmove(b + buf.gap, b + buf.gap + n, to - buf.gap);
  }
  buf.gap = to;
}

void WidenGap(ListBuf& buf, MoveWatcher& watcher, std::size_t need) {
  std::size_t room = buf.size() / 8;
  if (room < 256) room = 256;
  // Leaves gap_len at need + room. With 800 bytes of text, room is raised from 100 to 256; for
  // need 500 and a gap of 100, 656 bytes are inserted and the gap becomes 756.
  std::size_t more = need - buf.gap_len + room;
  std::size_t back = buf.gap + buf.gap_len;
  watcher.Moving(buf, back, buf.bytes.size(), std::ptrdiff_t(more));
  buf.bytes.insert(buf.bytes.begin() + long(back), more, '\0');
  buf.gap_len += more;
}

}  // namespace Tulvek
