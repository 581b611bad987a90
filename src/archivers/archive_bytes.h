// An archive's bytes, read at positions, from a file or from memory (the
// fuzz target hands over memory), and a forward reader over one member's
// packed data for the decoders of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"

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
// Bytes read whole, held by the result.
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

// Where a decoder of our own writes a member: the bytes are counted,
// check-summed and handed to the sink in large pieces. Put returns false when
// the decoder must stop: at the member limit, past the length the header
// states, or when the sink fails; Finish then tells which.
class MemberOut {
 public:
  MemberOut(Sink& sink, uint64_t length);
  bool Put(unsigned char c) {
    if (count_ >= cap_) return Over();
    buf_[n_++] = c;
    ++count_;
    return n_ < sizeof buf_ || Flush();
  }
  // Whether the member came out whole (or reached the member limit, which is
  // not checked) with the stored CRC; `err` names the member otherwise.
  bool Finish(uint16_t stored_crc, const std::string& name, std::string& err);

 private:
  bool Over();
  bool Flush();

  Sink& sink_;
  uint64_t length_, cap_, count_ = 0;
  uint16_t crc_ = 0;
  enum class Stop { None, Limit, TooLong, WriteFailed } stop_ = Stop::None;
  std::size_t n_ = 0;
  unsigned char buf_[16 * 1024] = {};
};

// ARC's run-length packing: 0x90 n repeats the byte before it n-1 more
// times; 0x90 0 is the byte 0x90 itself (the byte before stays the one to
// repeat, as ARC's own unpacker has it).
template <class Out>
class Unpack90 {
 public:
  explicit Unpack90(Out& out) : out_(out) {}
  bool Put(unsigned char c) {
    if (!repeat_) {
      if (c == 0x90) {
        repeat_ = true;
        return true;
      }
      last_ = c;
      return out_.Put(c);
    }
    repeat_ = false;
    if (c == 0) return out_.Put(0x90);
    for (unsigned i = 1; i < c; ++i)
      if (!out_.Put(last_)) return false;
    return true;
  }

 private:
  Out& out_;
  unsigned char last_ = 0;
  bool repeat_ = false;
};

// Little-endian fields of ARC's and ZOO's headers.
inline uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}
inline uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// ARC's and ZOO's packed date and time as local time. Fields out of range
// carry over as unar carries them (the listings stay as they were): a month
// 0 is January, and each month past 12 adds 31 days to January of the next
// year.
int64_t DosStamp(uint16_t date, uint16_t time);

// ARC's and ZOO's check sum: CRC-16, polynomial 0xA001 reflected, from 0.
uint16_t Crc16(const unsigned char* p, std::size_t n, uint16_t crc);

// The end of a member's decoding: it came out whole with the stored CRC,
// and the decoder (`sound`) went through its packed data without running
// short; `err` names the member otherwise.
bool MemberDone(MemberOut& out, const ByteReader& in, bool sound,
                uint16_t stored_crc, const std::string& name, std::string& err);

// Where a member's packed data lies in an ARC or ZOO archive, and what it
// must unpack to.
struct PackedEntry {
  uint64_t data_pos = 0;
  uint64_t packed = 0;
  uint64_t length = 0;
  uint16_t crc = 0;
  int method = 0;
};

// What the ARC and ZOO engines share: the archive's bytes, and its members
// as the scan at the opening read them, listed from memory.
class ScannedArchive : public Engine {
 public:
  explicit ScannedArchive(std::unique_ptr<Bytes> b) : bytes_(std::move(b)) {}
  bool List(std::vector<Member>& out, std::string& err) override {
    (void)err;  // everything was read when the archive was opened
    out = members_;
    return true;
  }

 protected:
  std::unique_ptr<Bytes> bytes_;
  std::vector<PackedEntry> entries_;
  std::vector<Member> members_;
};

// An engine of type E over the bytes `b`, once it has scanned the archive's
// headers (E(std::unique_ptr<Bytes>), bool E::Scan(std::string& err)).
template <class E>
std::unique_ptr<Engine> ScannedEngine(std::unique_ptr<Bytes> b,
                                      std::string& err) {
  if (!b) return nullptr;
  auto e = std::make_unique<E>(std::move(b));
  if (!e->Scan(err)) return nullptr;
  return e;
}

}  // namespace arc
