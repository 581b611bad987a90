// What the files of the DOS services on POSIX share among themselves, and
// nothing above them sees: the path look-up, the host's file times, the
// file marks and the list locks a replacement checks, the terminal's state
// and the stop signals' state.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dos {

inline bool IsSep(char c) { return c == '\\' || c == '/'; }

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// --- Paths (paths_unix.cc) ---
bool LookUp(const std::string& dir, std::string_view name, std::string& found,
            struct stat& st);
bool IsDir(const std::string& p);
std::string Join(const std::string& dir, std::string_view name);
int ResolveSeen(std::string_view p, std::string& host, struct stat* seen);
int OpenFailure(int err, const std::string& host);

// --- The current directory (curdir_unix.cc) ---
// ChDir's change, which keeps the current directory and holds the
// directories changed into.
int ChangeCurrentDir(std::string_view dospath);
// In a forked child that has changed into its own directory and runs as a
// program of its own (an area's run): the current directory kept again.
void KeepCurrentDir();
// In a forked process that keeps none (the fork handler does this for a
// fork; the worker, cloned sharing the directory, calls it itself).
void KeepNoCurrentDir();
// The current directory's name as the process keeps it, when it knows it
// without asking the host (the run, once it has changed into one).
bool KnownCurrentDir(std::string& dir);
// In the worker, which shares the program's current directory: the name the
// program knows it by (KnownCurrentDir), sent with a command; GetDir gives
// it until the next (empty: none, GetDir asks the host).
void TakeCurrentDirName(std::string_view dir);
// The current directory's device and inode as ChDir found them when it
// entered it; false when they are not known.
bool CurrentDirId(uint64_t& dev, uint64_t& ino);
// The generation of the current directory: what was looked up relative to
// it holds while the generation stays. A change back into a directory the
// run keeps open gives back the generation it had there.
uint64_t DirGeneration();
// Whether the run may stand again in the directory of `generation`.
bool GenerationMayReturn(uint64_t generation);
// Brings the host's current directory in line with the DOS one: a change of
// directory that ChDir only recorded is made now (see curdir_unix.cc).
// Called before every host call that acts relative to the current directory,
// before a child program starts and before a command goes to the worker. 0,
// or the code of the change (the failure recorded), which the call that
// needed it fails with, acting nowhere.
[[nodiscard]] int HostInCurrentDir();
// Called just before a program is started: what it may write into a
// directory is then told from what was there before (DirNames).
void BeforeChildStarts();

// --- Standard output and error (console_unix.cc) ---
// Writes out what the console holds back (BeforeStandardOutput), in the
// process that installed the hook only.
void FlushConsoleFirst();
// Before a command goes to the worker: the console written out first when
// the command's standard output is not redirected (the worker writes it
// where the run's goes), and the host in the current directory
// (HostInCurrentDir); false when the host cannot enter it (the failure
// recorded), and the command must not run.
bool HostReadyForCommand(bool redirected);

// --- File times (clock_unix.cc) ---
time_t UnpackToTime(uint32_t packed);
uint32_t PackFromTime(time_t when);

// --- File marks (marks_unix.cc) ---
// Compares the open file `h` with the mark: its first m.size bytes against
// the digest, and what follows into `more`.
Look CompareToMark(int h, const FileMark& m, std::string& more);
// Whether the file at `path` is still the one the mark was taken of, with
// the same bytes.
bool SameAsSeen(const std::string& path, const FileMark& m);

// --- List locks (locks_unix.cc) ---
// Whether the directory `dir` is one whose lock the run holds (any, when it
// has taken none).
bool Locked(const struct stat& dir);
// Whether it is the directory the list path names, locked by the run.
bool LockedListDir(const struct stat& dir);

// --- Terminal (terminal_unix.cc) ---
extern bool g_kbd_active;
void RawMode();

// --- Stop signals (signals_unix.cc) ---
extern void (*g_break_handler)();

}  // namespace dos
