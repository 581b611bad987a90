// The archiver program's work, callable from any program: one listing or
// one extraction, as PKUNZIP.EXE, ARJ.EXE, LHA.EXE, ARC.EXE, ZOO.EXE,
// UNRAR.EXE, 7Z.EXE or PAK.EXE does it. The listing goes to standard output,
// messages to standard error.
#pragma once

#include <string>

namespace arc {

// In the archiver worker: the listing is appended to `*sink` instead of
// written to standard output (nullptr: standard output again).
void ListingTo(std::string* sink);

// argv[0] chooses the personality; returns the exit code.
int Main(int argc, char** argv);

}  // namespace arc
