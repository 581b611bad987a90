// Where a decoder of our own writes a member, and how the end of a member's
// decoding is judged: whole, with the stored CRC, its packed data read
// without running short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_bytes.h"
#include "engine.h"

namespace arc {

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

// The end of a member's decoding: it came out whole with the stored CRC,
// and the decoder (`sound`) went through its packed data without running
// short; `err` names the member otherwise.
bool MemberDone(MemberOut& out, const ByteReader& in, bool sound,
                uint16_t stored_crc, const std::string& name, std::string& err);

}  // namespace arc
