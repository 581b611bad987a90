// COMMAND.COM's work, callable from any program: one command line taken
// apart, its output redirected, its program found and run.
#pragma once

#include <string>
#include <string_view>

namespace cmd {

// Runs the found program: `argv` is null-terminated, argv[0] the program's
// host path; its standard output goes to the DOS handle `out` (-1: it keeps
// this program's). Returns the program's exit code, or -1 when it could not
// be started.
using Start = int (*)(char** argv, int out);

// Starts the program as a child process and waits for it.
int SpawnAndWait(char** argv, int out);

// Opens the file a command's output is sent to, given its DOS name (the
// NUL device included): a DOS handle, or -1 when the file cannot be made
// there. Without one, COMMAND.COM makes the file on the disk itself.
using OpenOutput = int (*)(std::string_view dosname);

// Runs the text that follows the program name of COMMAND.COM ("/C" and the
// command line), starting the found program with `start`. Returns the exit
// code COMMAND.COM ends with.
int RunText(std::string_view all, Start start, OpenOutput open = nullptr);

// COMMAND.COM itself.
int Main(int argc, char** argv);

}  // namespace cmd
