// ZIP's Reduce methods (2 to 5), expanded by a decoder of our own: neither
// libzip nor zlib reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine.h"

namespace arc {

// Gives the next packed bytes of a member: at most n into buf; 0 at their
// end, -1 on a read error.
using ReadPacked =
    std::function<std::ptrdiff_t(unsigned char* buf, std::size_t n)>;
// Expands a member packed by Reduce (ZIP methods 2 to 5: factors 1 to 4) of
// `length` bytes into `out`: at most kMemberLimit of them, checked against
// `crc` when the whole member was decoded. Reads only what `in` gives.
bool Unreduce(int factor, const ReadPacked& in, uint64_t length, uint32_t crc,
              Sink& out, std::string& err);
}  // namespace arc
