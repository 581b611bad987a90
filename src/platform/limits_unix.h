// The address-space limit of the archiver worker and of the tools our
// archivers start: a crafted archive can make a decoder grow without end,
// which this ends with a failed allocation long before the time limit.
// Set in the child, after the fork, never in the program itself; not in the
// sanitizer build, whose worker reserves far more address space than this
// for its own bookkeeping.
#pragma once

#include <sys/resource.h>

namespace dos {

inline constexpr rlim_t kAddressSpaceLimit = rlim_t(512) << 20;

// Lowers this process's address-space limit to kAddressSpaceLimit (never
// raises it). Only calls that are safe right after a fork.
inline void LimitAddressSpace() {
  struct rlimit r {};
  if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur <= kAddressSpaceLimit) return;
  r.rlim_cur = kAddressSpaceLimit;
  setrlimit(RLIMIT_AS, &r);
}

}  // namespace dos
