// Finding the program a command names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

// The host directories of the DOS search path: the absolute entries of
// $TULVEK_PATH (separated by ":"), or the DOS directory when it is not set.
std::vector<std::string> SearchPath();

// A bare name is looked for in each of `path`, never in the current
// directory; a name with a directory part in that directory alone, and
// never when the directory is relative (below the current directory). In
// each directory the name, then name.COM, then name.EXE, each
// case-insensitively. Returns the host path of an executable regular file,
// or "" when none is found or the one found may not run (dos::MayRun: it
// lies in the file area; the note is made there).
std::string FindProgram(std::string_view name,
                        const std::vector<std::string>& path);

}  // namespace cmd
