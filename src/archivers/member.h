// Choosing the member a command names, as the DOS programs match names.
#pragma once

#include <string_view>
#include <vector>

#include "engine.h"

namespace arc {

// The member whose stored name equals `want` case-insensitively, else the
// first whose last path component does; nullptr when none.
const Member* SelectMember(const std::vector<Member>& members,
                           std::string_view want);
// True when `word` names a plain file in the current directory.
bool IsPlainFileName(std::string_view word);
}  // namespace arc
