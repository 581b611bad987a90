// A member written by a decoder of our own.

#include "member_out.h"

#include <algorithm>

#include "header_fields.h"

namespace arc {

// Gathers decoded bytes in a buffer; a flush adds them to the checksum, then hands them to the
// sink. Finish flushes the tail and judges the member by the stop reason, count and checksum, so
// it comes after the last Put.
MemberOut::MemberOut(Sink& sink, uint64_t length)
    : sink_(sink),
      length_(length),
      cap_(std::min<uint64_t>(length, kMemberLimit)) {}

bool MemberOut::Over() {
  // The first reason stands. For a length within the limit cap_ equals length_, so one byte more
  // is TooLong; otherwise it is Limit.
  if (stop_ == Stop::None)
    stop_ = count_ >= length_ ? Stop::TooLong : Stop::Limit;
  return false;
}

bool MemberOut::Flush() {
  if (n_ == 0) return true;
  crc_ = Crc16(buf_, n_, crc_);
  bool ok = sink_.Write(reinterpret_cast<const char*>(buf_), n_);
  n_ = 0;
  if (!ok) stop_ = Stop::WriteFailed;
  return ok;
}

bool MemberOut::Finish(uint16_t stored_crc, const std::string& name,
                       std::string& err) {
  // An earlier failed flush left n_ at 0, so Flush returns true here and only stop_ tells of it.
  if (!Flush() || stop_ == Stop::WriteFailed) {
    err = "write error";
    return false;
  }
  // Past the member limit the rest is never decoded, nor checked.
  if (stop_ == Stop::Limit || (count_ == cap_ && cap_ < length_))
    return true;  // the rest is never decoded
  if (stop_ == Stop::TooLong || count_ != length_) {
    err = name + ": damaged or truncated data";
    return false;
  }
  if (crc_ != stored_crc) {
    err = name + ": CRC error";
    return false;
  }
  return true;
}

bool MemberDone(MemberOut& out, const ByteReader& in, bool sound,
                uint16_t stored_crc, const std::string& name,
                std::string& err) {
  if (!out.Finish(stored_crc, name, err)) return false;
  if (!sound || in.Short()) {
    err = name + ": damaged or truncated data";
    return false;
  }
  return true;
}

}  // namespace arc
