// Private directories of the tools our archivers start: a directory of its
// own under /tmp, named tulvek-KIND-XXXXXX, where a tool (arj) works on one
// archive. Each holds a lock file, locked by the program that made it for
// as long as the directory lives, so that a later run can tell a directory
// that a killed program left from one still in use. A directory is made
// complete, lock taken, under the hidden name .tulvek-PID-XXXXXX (PID the
// maker's process number) and renamed into place, and moved under such a
// name again before it is taken apart: under its own name it always holds
// its lock, and one under a hidden name whose process has gone was left by
// a kill in the middle of either.
//
// The directory goes at every end of its maker: removed after use, and at
// a stop signal (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) before the signal takes
// its course; the tool working there is ended first. What a killed maker
// left (SIGKILL, a crash) is removed by the next run (RemoveLeftPrivateDirs
// in platform/dos.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace dos {

// Makes the directory, mode 0700, with its lock file taken; `path` is set
// to it. 0, or the host's error number (errno) when it cannot be made.
int MakePrivateDir(std::string_view kind, std::string& path);
// The same for a process that removes the directory at its every end
// itself (tulvek's own stops all end in one place): nothing is kept or
// guarded here. `lock` gets the lock file, open and locked.
int MakeLockedPrivateDir(std::string_view kind, std::string& path, int& lock);
// Removes such a directory with everything in it, never following a link,
// then closes `lock`. Makes only calls that a signal handler may make.
void RemoveLockedPrivateDir(const char* path, int lock);
// The tool now working in the directory `path` (0: none): a stop signal
// ends it before the directory is removed.
void PrivateDirTool(const std::string& path, pid_t tool);
// Removes the directory with everything in it, never following a link,
// and releases its lock.
void RemovePrivateDir(const std::string& path);

}  // namespace dos
