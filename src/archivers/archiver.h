// The archiver program's work, callable from any program: one listing or
// one extraction, as the DOS archiver of its name (a row of archivers.def:
// PKUNZIP.EXE, ARJ.EXE, LHA.EXE ...) does it. The listing goes to standard
// output, messages to standard error.
#pragma once

#include <string>

namespace arc {

// In the archiver worker: the listing is appended to `*sink` instead of
// written to standard output (nullptr: standard output again).
void ListingTo(std::string* sink);

// argv[0] chooses the personality; returns the exit code.
int Main(int argc, char** argv);

}  // namespace arc
