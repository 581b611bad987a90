// Arbitrary bytes as a ZIP (libzip) and as an LZH (lhasa): the listing must
// come out with one line per member and a totals line, and decoding a member
// must never yield more than the member limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive.h"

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
  return 0;
}
