// ZIP Reduce (PKZIP 0.90 to 0.92, methods 2 to 5), after PKWARE's
// description of the format. Two passes undone in one go:
//  - the probabilistic pass: 256 follower sets at the start of the data, S(255)
//    first, each a 6-bit count and that many bytes; then for each byte, when
//    the set of the byte before is not empty, one bit tells a literal 8-bit
//    byte (1) from an index into that set (0, in B(N) bits);
//  - the run and distance pass over those bytes: DLE (144) introduces a copy
//    of Len + 3 bytes from D bytes back (zeros before the start), or with a
//    0 after it stands for itself. The factor splits the byte after DLE into
//    the low bits of Len and the high bits of D.
// Output stops at the member's stated length and at the member limit.

#include "reduce.h"

#include <zlib.h>

#include <array>

namespace arc {
namespace {

constexpr unsigned kDle = 144;

// Bits of the packed data, the lowest bit of each byte first.
class Bits {
 public:
  explicit Bits(const ReadPacked& in) : in_(in) {}
  // False at the end of the data or on a read error.
  bool Get(int n, unsigned& v) {
    while (have_ < n) {
      if (pos_ == len_) {
        if (end_) return false;
        std::ptrdiff_t r = in_(buf_.data(), buf_.size());
        if (r <= 0) {
          end_ = true;
          failed_ = r < 0;
          return false;
        }
        len_ = static_cast<std::size_t>(r);
        pos_ = 0;
      }
      acc_ |= static_cast<uint32_t>(buf_[pos_++]) << have_;
      have_ += 8;
    }
    v = acc_ & ((1u << n) - 1);
    acc_ >>= n;
    have_ -= n;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  const ReadPacked& in_;
  std::array<unsigned char, 4096> buf_{};
  std::size_t pos_ = 0, len_ = 0;
  uint32_t acc_ = 0;
  int have_ = 0;
  bool end_ = false, failed_ = false;
};

// Bits that index a follower set of n bytes: enough for n - 1, at least one.
int IndexBits(unsigned n) {
  int b = 1;
  while ((1u << b) < n) ++b;
  return b;
}

}  // namespace

bool Unreduce(int factor, const ReadPacked& in, uint64_t length, uint32_t crc,
              Sink& out, std::string& err) {
  if (factor < 1 || factor > 4) {
    err = "not a Reduce factor";
    return false;
  }
  Bits bits(in);
  auto damaged = [&] {
    err = bits.failed() ? "read error" : "damaged data";
    return false;
  };
  std::array<std::array<unsigned char, 32>, 256> sets{};
  std::array<unsigned, 256> counts{};
  for (int j = 255; j >= 0; --j) {
    unsigned n;
    if (!bits.Get(6, n) || n > 32) return damaged();
    counts[j] = n;
    for (unsigned i = 0; i < n; ++i) {
      unsigned c;
      if (!bits.Get(8, c)) return damaged();
      sets[j][i] = static_cast<unsigned char>(c);
    }
  }

  const std::size_t want =
      static_cast<std::size_t>(std::min<uint64_t>(length, kMemberLimit));
  const unsigned len_mask = 0xFFu >> factor;
  std::string data;
  data.reserve(want);
  unsigned last = 0, state = 0, v = 0, len = 0;
  while (data.size() < want) {
    unsigned c;
    if (counts[last] == 0) {
      if (!bits.Get(8, c)) return damaged();
    } else {
      unsigned literal;
      if (!bits.Get(1, literal)) return damaged();
      if (literal) {
        if (!bits.Get(8, c)) return damaged();
      } else {
        unsigned i;
        if (!bits.Get(IndexBits(counts[last]), i)) return damaged();
        if (i >= counts[last]) return damaged();
        c = sets[last][i];
      }
    }
    last = c;
    switch (state) {
      case 0:
        if (c != kDle)
          data.push_back(static_cast<char>(c));
        else
          state = 1;
        break;
      case 1:
        if (c == 0) {
          data.push_back(static_cast<char>(kDle));
          state = 0;
        } else {
          v = c;
          len = c & len_mask;
          state = len == len_mask ? 2 : 3;
        }
        break;
      case 2:
        len += c;
        state = 3;
        break;
      default: {
        std::size_t back = ((v >> (8 - factor)) << 8) + c + 1;
        for (unsigned k = 0; k < len + 3 && data.size() < want; ++k)
          data.push_back(back > data.size() ? '\0' : data[data.size() - back]);
        state = 0;
        break;
      }
    }
  }
  if (length <= kMemberLimit) {
    uLong sum = crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uInt>(data.size()));
    if (sum != crc) {
      err = "CRC error";
      return false;
    }
  }
  if (!data.empty() && !out.Write(data.data(), data.size())) {
    err = "write error";
    return false;
  }
  return true;
}

}  // namespace arc
