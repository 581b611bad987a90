// The DOS services on a POSIX host.
//
// This is the only code of the system that talks to the host: every module
// above it speaks DOS (paths with drives and backslashes, packed dates,
// DOS error codes) and reaches the file system, the clock, the environment,
// child programs, the console and the terminal through these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Outcome of the last directory search step, file-time operation or
// program start: 0 for success, otherwise a DOS error code.
extern int DosError;

// DOS error codes used by the system.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kNoMoreFiles = 18;
// Runtime codes.
inline constexpr int kDiskRead = 100;
inline constexpr int kDiskWrite = 101;
inline constexpr int kNotAssigned = 102;
inline constexpr int kNotOpen = 103;
inline constexpr int kNotOpenInput = 104;
inline constexpr int kNotOpenOutput = 105;
inline constexpr int kWriteProtected = 150;
inline constexpr int kDeviceFailure = 162;

// Attribute bits of a directory entry.
inline constexpr uint8_t ReadOnly = 0x01;
inline constexpr uint8_t Hidden = 0x02;
inline constexpr uint8_t SysFile = 0x04;
inline constexpr uint8_t VolumeID = 0x08;
inline constexpr uint8_t Directory = 0x10;
inline constexpr uint8_t Archive = 0x20;
inline constexpr uint8_t AnyFile = 0x3F;

// Maps a host errno onto the DOS code the system tests. `writing` tells a
// failed write (disk full is 101 there).
int MapErrno(int err, bool writing = false);

// --- Paths -----------------------------------------------------------------
// "\" and "/" both separate directories; "X:" maps to $TULVEK_DRIVE_X, an
// unmapped drive is the host root. Each component is looked up as written,
// then case-insensitively among the entries of its directory. A missing last
// component keeps the name as written (so a new file gets that name).
// Returns 0, or 3 when a directory on the way does not exist.
int Resolve(std::string_view dospath, std::string& host);
// The same, ignoring the code.
std::string HostPath(std::string_view dospath);
// Whether two names are the same DOS name: equal but for the case of the
// letters a to z.
bool SameName(std::string_view a, std::string_view b);

// --- Files -------------------------------------------------------------------
// Every mode but Read opens only a regular file: a FIFO, a device or a
// directory in its place is access denied (5), never opened for writing.
// CreateOwn creates a file of the program's own: a symbolic link in its
// place is removed and replaced, never followed.
enum class OpenMode { Read, Write, ReadWrite, Create, CreateOwn };
// Each returns 0 or a DOS / runtime code.
int Open(std::string_view dospath, OpenMode mode, int& fd);
int Read(int fd, char* buf, std::size_t n, std::size_t& got);
int Write(int fd, const char* buf, std::size_t n);
int Close(int fd);
int Seek(int fd, int64_t pos);  // absolute
int FileSize(int fd, int64_t& size);
int Truncate(int fd, int64_t size);
int Sync(int fd);
// Copies what is left of the open file `from` to the open file `to`.
int CopyRest(int from, int to);

// What a file held when it was read: which file it was and how many bytes
// and which bytes were read from it (a digest of them).
struct DigestState;
struct FileMark {
  bool valid = false;
  uint64_t dev = 0, ino = 0;
  int64_t size = 0;
  std::shared_ptr<DigestState> state;
  int64_t ctime = 0;  // its change time when it was opened, in nanoseconds
  char last = '\n';   // the last byte read ('\n' before any)
};
// Starts a mark on a file just opened; `MarkBytes` adds what is read.
void MarkOpen(int fd, FileMark& m);
void MarkBytes(FileMark& m, const char* data, std::size_t n);

// What a look at a file finds against the mark of what was read from it.
enum class Look {
  Same,     // the same file, holding the bytes read and no more
  Grown,    // the same file, the bytes read followed by more: an append
  Changed,  // another file, other or fewer bytes, or none
};
// Looks at the open file `fd` against the mark of what was read from it:
// Same only with the change time the mark holds as well; with Grown, `more`
// holds the bytes that follow those read.
Look LookAt(int fd, const FileMark& m, std::string& more);

// A new file that will replace a file whole.
struct Replacement {
  std::string tmp;   // host name of the new file
  std::string dest;  // host name of the file it replaces
  // The new file cannot take the old one's place (it could not be given
  // the owner and group, or the old one has further hard links): it is
  // copied over the old file in place instead.
  bool in_place = false;
  // The file that holds the new text once it is in place.
  uint64_t dev = 0, ino = 0;
};
// Creates the replacement of `dospath` in the directory of the file it
// replaces (the target of a symbolic link), with its mode, owner and group.
int CreateReplacement(std::string_view dospath, int& fd, Replacement& r);
// Puts the finished (and synced) replacement in place. With `seen`, first
// compares the file it replaces with what was read from it: when that has
// changed meanwhile, the replacement is dropped, nothing else is touched,
// and `changed` is set.
int CommitReplacement(const Replacement& r, const FileMark* seen,
                      bool& changed);
// Starts a mark on the file a committed replacement put in place; the bytes
// it was given are added with `MarkBytes`.
void MarkReplaced(const Replacement& r, FileMark& m);
// Looks at the file the replacement `r` is to replace, against `seen`.
// With Grown, `more` holds the bytes that follow those read. With Same or
// Grown the file is held open in `old` (which is closed first when it held
// another), so that LookAgain can read what still reaches it through
// descriptors opened before the replacement took its place; Close it.
Look LookAtReplaced(const Replacement& r, const FileMark& seen, int& old,
                    std::string& more);
// The same look at the file held open in `old`.
Look LookAgain(int old, const FileMark& seen, std::string& more);
// Appends to the file a committed replacement put in place, and syncs it;
// a file that another program has put there meanwhile is left alone (5).
int AppendToReplaced(const Replacement& r, const char* data, std::size_t n);
// Drops an unfinished replacement.
void DropReplacement(const Replacement& r);
// Says on standard error where a complete replacement of the list
// `dospath` was left by a run stopped while copying it over the list, and
// removes (with a note) the unfinished ones of runs that were stopped. Only
// while the list's directory is locked.
void NoteLeftReplacements(std::string_view dospath);

// --- Locks -------------------------------------------------------------------
// Advisory locks that other runs see; each is held until it is released or
// the program ends. 0, or 5 when another holds it.
// The directory of the file `dospath`; a directory that cannot be opened
// is not locked (what needs it fails on its own later).
int LockDirOf(std::string_view dospath);
// A lock file, created (a link or other entry in its place is refused).
int LockFile(std::string_view dospath);
void UnlockFile();  // the lock file: released, closed and deleted
// A directory left by a run that has ended: its lock file `lockname`
// exists and nobody holds it, and it holds nothing but that file and plain
// files whose names `allowed` accepts. Such a directory is removed (0);
// any other gives 5.
int RemoveLeftDir(std::string_view dospath, std::string_view lockname,
                  bool (*allowed)(std::string_view name));

// Sets the time stamp (DOS packed, local time) of an open file; sets DosError.
void SetFTime(int fd, uint32_t packed);
// Sets the attributes of a file: only the read-only bit has a counterpart.
int SetFAttr(std::string_view dospath, uint8_t attr);
int Erase(std::string_view dospath);
// Whether the name is a regular file itself (not a link, a device, a FIFO
// or a directory).
bool IsRegularFile(std::string_view dospath);
// Whether the name is a symbolic link.
bool IsLink(std::string_view dospath);
int MkDir(std::string_view dospath);
int RmDir(std::string_view dospath);
int ChDir(std::string_view dospath);
// The current directory, as the host has it (a directory path held whole).
std::string GetDir();

// --- Directory search --------------------------------------------------------
struct SearchState;
struct SearchRec {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // packed date (high word) and time (low word)
  uint32_t Size = 0;
  std::string Name;  // at most 12 characters
  std::shared_ptr<SearchState> state;
};
// Takes the matching entries now, in name order; sets DosError.
void FindFirst(std::string_view mask, uint8_t attr, SearchRec& sr);
void FindNext(SearchRec& sr);
// DOS mask matching, case-insensitive.
bool MatchMask(std::string_view mask, std::string_view name);

// --- Clock -------------------------------------------------------------------
void GetTime(uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& sec100);
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dow);
// A clock that only goes forward, in milliseconds.
uint64_t Milliseconds();
// Waits `ms` milliseconds; a stop signal that comes meanwhile is taken.
void Delay(unsigned ms);
uint32_t PackTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                  uint16_t min, uint16_t sec);

// --- Environment and program -------------------------------------------------
// The DOS environment: COMSPEC as the host sets it (the empty text too),
// else, when the host does not set it, the COMMAND.COM of the DOS directory.
std::string GetEnv(std::string_view name);
// The running program's own path, held whole.
std::string ProgramPath();
// The directory holding COMMAND.COM and the archivers.
std::string DosDirectory();
// The program's own directory for its configuration file: beside the
// program in the build tree or a private copy; for an installed program
// the configuration directory of its prefix (ConfigDirectoryOf).
std::string ConfigDirectory();
// <prefix>/etc/tulvek, or /etc/tulvek for the prefix /usr.
std::string ConfigDirectoryOf(std::string_view prefix);

// --- Child programs ----------------------------------------------------------
// Starts `program` (a DOS path) with `cmdtext` as its single argument and
// waits for it; hands the terminal and the interrupt signals over around it.
// Sets DosError (0 started, 2 missing, 5 not executable, 8 no memory).
// A Ctrl-C, SIGTERM or SIGHUP while it runs is passed on to it (and to
// what it started), and once it has ended the run takes the break handler
// of OnBreak. A child that runs longer than the limit is ended, with what it
// started.
void Exec(std::string_view program, std::string_view cmdtext);
// Whether the child of the last Exec was ended for running too long.
bool ChildOverran();
// The names of a directory's entries, held whole; and the removal of the
// files there whose names are not among `keep` (what an ended child left
// behind).
std::vector<std::string> DirNames(std::string_view dospath);
void RemoveOthers(std::string_view dospath,
                  const std::vector<std::string>& keep);
// The limit, in seconds: two minutes.
int ChildLimit();

// --- Console -----------------------------------------------------------------
// Writes bytes to a host descriptor; on a UTF-8 terminal the CP437 bytes are
// shown as their glyphs. Returns 0 or a code.
int ConsoleWrite(int fd, const char* data, std::size_t n);
// Whether a standard stream is a terminal.
bool IsTerminal(int fd);
// Translation used for a terminal, exposed for tests.
std::string Cp437ToUtf8(std::string_view bytes);

// --- Keyboard and interrupt --------------------------------------------------
// Switches a terminal on standard input to single keystrokes without echo
// (Ctrl-C stays an interrupt); every end of the program restores it.
void KbdStart();
void KbdRestore();
// Appends what waits on the keyboard to `buf`, without waiting.
void KbdReadAvailable(std::string& buf);
// Ctrl-C, SIGTERM or SIGHUP call `handler` (which must not return) at the
// next safe point: a look at the keyboard, the end of a child, a call of
// TakeStop. Inside a child the child gets the signal, and the handler
// follows once it has ended.
void OnBreak(void (*handler)());
// A safe point: a stop signal that came is taken now.
void TakeStop();

// A note on standard error: "tulvek: warning: NAME: what", with every byte of
// the name below 20h and 7Fh shown as "?".
void Warn(std::string_view name, std::string_view what);

// Ends the process at once with `code`, the terminal restored.
[[noreturn]] void Terminate(int code);

}  // namespace dos
