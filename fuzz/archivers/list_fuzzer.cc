// Arbitrary bytes as a ZIP (libzip, and the Reduce decoder for reduced
// members), as an LZH (lhasa), as an ARC and a ZOO (the readers of our own,
// with every method they decode) and as ARJ headers: the listing must come out
// with one line per member and a totals line, and decoding a member must never
// yield more than the member limit. The bytes also go to the Reduce decoder
// alone: the first holds the factor, the next three the stated length; it must
// never write more than that length.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format.h"
#include "listing.h"
#include "reduce.h"

namespace {

class CountingSink : public arc::Sink {
 public:
  bool Write(const char*, std::size_t n) override {
    total += n;
    return true;
  }
  std::size_t total = 0;
};

void Exercise(std::unique_ptr<arc::Engine> e) {
  if (!e) return;
  std::vector<arc::Member> ms;
  std::string err;
  if (!e->List(ms, err)) return;
  for (arc::Personality p : {arc::Personality::Pkunzip, arc::Personality::Lha,
                             arc::Personality::Arj, arc::Personality::Zoo}) {
    std::string text = arc::FormatListing(p, ms);
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (lines != ms.size() + 4) std::abort();  // a name broke a line
  }
  // Decode the first few file members.
  int tries = 0;
  for (const arc::Member& m : ms) {
    if (m.kind != arc::Kind::File || ++tries > 3) continue;
    CountingSink sink;
    e->Extract(m, sink, err);
    if (sink.total > arc::kMemberLimit) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string err;
  (void)arc::DetectFormat(
      std::string_view(reinterpret_cast<const char*>(data), size));
  Exercise(arc::OpenZipBuffer(data, size, err));
  Exercise(arc::OpenLzhBuffer(data, size, err));
  Exercise(arc::OpenArcBuffer(data, size, err));
  Exercise(arc::OpenZooBuffer(data, size, err));
  Exercise(arc::OpenRarBuffer(data, size, err));
  // The ARJ headers, read from a file in memory.
  static int arj = memfd_create("arj", MFD_CLOEXEC);
  if (arj >= 0 && ftruncate(arj, 0) == 0 &&
      pwrite(arj, data, size, 0) == static_cast<ssize_t>(size)) {
    std::vector<arc::Member> ms;
    if (arc::ListArjHeaders(arj, ms, err))
      for (const arc::Member& m : ms)
        if (m.packed > size) std::abort();  // data past the end
  }
  if (size >= 4) {
    int factor = data[0] % 4 + 1;
    uint64_t length = data[1] | data[2] << 8 | uint64_t{data[3]} << 16;
    std::size_t at = 4;
    arc::ReadPacked in = [&](unsigned char* buf,
                             std::size_t n) -> std::ptrdiff_t {
      n = std::min(n, size - at);
      std::memcpy(buf, data + at, n);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    };
    CountingSink sink;
    arc::Unreduce(factor, in, length, 0, sink, err);
    if (sink.total > length || at > size) std::abort();
  }
  return 0;
}
