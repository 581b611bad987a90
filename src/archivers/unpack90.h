// A decoder: ARC's run-length packing, between another decoder (or the
// packed data) and a member's output.
#pragma once

namespace arc {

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

}  // namespace arc
