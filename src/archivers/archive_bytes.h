// An archive's bytes, read at positions, from a file or from memory (the
// fuzz target hands over memory), and a forward reader over one member's
// packed data for the decoders of our own. The decoders write through
// member_out.h; the header fields are read with header_fields.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace arc {

class Bytes {
 public:
  virtual ~Bytes() = default;
  // Reads up to n bytes at pos; fewer only at the end (or on a read error).
  virtual std::size_t ReadAt(uint64_t pos, void* buf, std::size_t n) = 0;
  uint64_t size = 0;
};

// How much of an archive is read at once when it is opened: the whole of a
// small one; of a ZIP, as much as libzip reads from its end at once.
inline constexpr std::size_t kArchiveHead = (std::size_t{64} << 10) + 22;

// Opens a regular file, reading its head; nullptr with the reason in `err`
// otherwise.
std::unique_ptr<Bytes> OpenFileBytes(const std::string& path, std::string& err);
// The regular file open on `fd` (closed with the result) of `size` bytes,
// whose first bytes `head` were read already: they are not read again.
std::unique_ptr<Bytes> FileBytesOf(int fd, uint64_t size, std::string head);
// Bytes read whole, owned by the result.
std::unique_ptr<Bytes> WholeBytesOf(std::string bytes);
// The bytes are not copied: they must outlive the result.
std::unique_ptr<Bytes> MemoryBytesOf(const void* data, std::size_t size);

// The bytes of [pos, end) one at a time, through a buffer. `Short` tells
// whether the stretch ended before `end` (a truncated file).
class ByteReader {
 public:
  ByteReader(Bytes& b, uint64_t pos, uint64_t end)
      : bytes_(b), pos_(pos), end_(end) {}
  // The next byte, or -1 at the end of the stretch.
  int Next() {
    if (at_ == len_ && !Fill()) return -1;
    return buf_[at_++];
  }
  bool Short() const { return short_; }

 private:
  bool Fill();

  Bytes& bytes_;
  uint64_t pos_, end_;
  unsigned char buf_[32 * 1024] = {};
  std::size_t at_ = 0, len_ = 0;
  bool short_ = false;
};

}  // namespace arc
