// COMMAND.COM's work, callable from any program: one command line taken
// apart, its output redirected, its program found and run.
#pragma once

#include <string>
#include <string_view>

namespace cmd {

// Runs the found program: `argv` is null-terminated, argv[0] the program's
// host path; its standard output goes to `out` (-1: it keeps this program's).
// Returns the program's exit code, or -1 when it could not be started.
using Start = int (*)(char** argv, int out);

// Starts the program as a child process and waits for it.
int SpawnAndWait(char** argv, int out);

// In the archiver worker, a command's output is kept in memory instead of
// written to a file. Given the DOS name of the output file, `hold` keeps it
// there and returns true, or returns false when the file could not be made
// there (its directory is missing). The program then gets kHeldOutput for
// its output, or kNoOutput for NUL.
using Hold = bool (*)(std::string_view dosname);
inline constexpr int kHeldOutput = -2;
inline constexpr int kNoOutput = -3;

// Runs the text that follows the program name of COMMAND.COM ("/C" and the
// command line), starting the found program with `start`. Returns the exit
// code COMMAND.COM ends with.
int RunText(std::string_view all, Start start, Hold hold = nullptr);

// COMMAND.COM itself.
int Main(int argc, char** argv);

}  // namespace cmd
