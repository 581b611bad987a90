// Case-insensitive lookup of a name among a directory's entries (the
// platform's own; nothing above it calls this).
#pragma once

#include <string>
#include <string_view>

namespace dos::dircache {

// The entry of the host directory `dir` whose name equals `name` but for the
// case of the letters a to z (the first in byte order when there are
// several), into `found`; false when there is none.
bool FindNoCase(const std::string& dir, std::string_view name,
                std::string& found);

// Forgets every kept listing and the descriptor that kept them, without
// closing it: for a forked process whose descriptors are already gone.
void ForgetAfterFork();
// The same, closing the descriptor: for a forked process that shares it
// with its parent and would otherwise take the parent's events.
void ForgetInChild();

}  // namespace dos::dircache
