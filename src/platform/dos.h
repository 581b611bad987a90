// The DOS services on a POSIX host.
//
// This header (with platform/testpoint.h in test builds) is the only
// interface to the host that the design's modules and the runtime see: they
// speak DOS (paths with drives and backslashes, packed dates, DOS error
// codes) and reach the file system, the clock, the environment, child
// programs, the console and the terminal through these calls, and include
// no POSIX header (scripts/lint.sh checks it). Behind it, src/platform holds
// one file per host service (*_unix.cc) and the DOS rules that need no host
// (dosrules.cc). The stand-in DOS programs (src/command, src/archivers,
// src/worker) use these calls too but also call POSIX themselves; each such
// file says so at its top.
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
[[nodiscard]] int MapErrno(int err, bool writing = false);

// --- Paths -----------------------------------------------------------------
// "\" and "/" both separate directories; "X:" maps to $TULVEK_DRIVE_X, an
// unmapped drive is the host root. Each component is looked up as written,
// then case-insensitively among the entries of its directory. A missing last
// component keeps the name as written (so a new file gets that name).
// Returns 0, or 3 when a directory on the way does not exist.
[[nodiscard]] int Resolve(std::string_view dospath, std::string& host);
// The same, ignoring the code.
std::string HostPath(std::string_view dospath);
// Whether two names are the same DOS name: equal but for the case of the
// letters a to z.
bool SameName(std::string_view a, std::string_view b);

// --- Files -------------------------------------------------------------------
// Every mode but Read opens only a regular file: a FIFO, a device or a
// directory in its place is access denied (5), never opened for writing.
enum class OpenMode { Read, Write, ReadWrite, Create };
// Each returns 0 or a DOS / runtime code.
[[nodiscard]] int Open(std::string_view dospath, OpenMode mode, int& fd);
// The same for the files a BBS may have planted links at (the list, the
// log): the path is followed component by component, and a symbolic link on
// the way is followed only when the user running the program or root owns
// it. Any other link, and a file with further hard links whose owner is
// neither the runner nor the owner of its directory, is refused with a note
// on standard error (5); nothing of the file is read or written then.
[[nodiscard]] int OpenChecked(std::string_view dospath, OpenMode mode, int& fd);
// Whether Open(dospath, ReadWrite) would succeed now: a regular file (a
// link to one counting) that opens for reading and writing. Nothing is
// recorded as a failure. A file that opened before is not opened again
// while a look at it finds it unchanged: the same file, with the same mode,
// owner, group and change time.
bool OpensForUpdate(std::string_view dospath);
// The check of OpenChecked alone, made on a path before a run uses it: 0,
// or 5 (with the note). `size` gets the size of the regular file the path
// leads to, -1 when there is none.
[[nodiscard]] int CheckLinks(std::string_view dospath, int64_t& size);
[[nodiscard]] int Read(int fd, char* buf, std::size_t n, std::size_t& got);
[[nodiscard]] int Write(int fd, const char* buf, std::size_t n);
[[nodiscard]] int Close(int fd);
[[nodiscard]] int Seek(int fd, int64_t pos);  // absolute
[[nodiscard]] int FileSize(int fd, int64_t& size);
[[nodiscard]] int Truncate(int fd, int64_t size);
[[nodiscard]] int Sync(int fd);

// What a file contained when it was read: which file it was and how many bytes
// and which bytes were read from it (a digest of them).
struct DigestState;
struct FileMark {
  bool valid = false;
  uint64_t dev = 0, ino = 0;
  int64_t size = 0;
  std::shared_ptr<DigestState> state;
  int64_t ctime = 0;  // its change time when it was opened, in nanoseconds
  // The clock's time, in nanoseconds, just before that change time was
  // taken; 0 when the bytes were not read from the file (a file the run
  // wrote).
  int64_t read_at = 0;
  char last = '\n';  // the last byte read ('\n' before any)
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
// holds the bytes that follow those read. The file is read back only when
// its inode, size or change time differ from the mark's, or when that
// change time lies within the file system's timestamp granularity of the
// read (a change in the same tick would keep it): otherwise it is Same
// unread. LookAtReplaced and LookAgain look the same way.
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
  // The directory it was made in: what is renamed or copied at the commit
  // goes there, or nowhere.
  uint64_t dir_dev = 0, dir_ino = 0;
};
// Creates the replacement of `dospath` in the directory of the file it
// replaces (the target of a symbolic link, followed as OpenChecked follows
// it), with its mode, owner and group. 5 (with a note) also when that
// directory is none whose lock the run holds (LockDirOf).
[[nodiscard]] int CreateReplacement(std::string_view dospath, int& fd,
                                    Replacement& r);
// Creates a new file that will take the place of `dospath` whole (a link
// there is replaced, never followed), beside it, with the mode, owner and
// group of the open file `like` (a group it cannot be given gets no
// rights). Committed without a mark; until then `dospath` stays as it is.
// The unfinished copies a stopped run left there go first, with a note,
// when the run holds the directory's lock.
[[nodiscard]] int CreateCopy(std::string_view dospath, int like, int& fd,
                             Replacement& r);
// Copies the open file `from`, from its start, to the new file `to`: the
// holes of a sparse file stay holes.
[[nodiscard]] int CopySparse(int from, int to);
// Puts the finished (and synced) replacement in place. With `seen`, first
// compares the file it replaces with what was read from it: when that has
// changed meanwhile, the replacement is dropped, nothing else is touched,
// and `changed` is set.
[[nodiscard]] int CommitReplacement(const Replacement& r, const FileMark* seen,
                                    bool& changed);
// Starts a mark on the file a committed replacement put in place; the bytes
// it was given are added with `MarkBytes`.
void MarkReplaced(const Replacement& r, FileMark& m);
// Looks at the file the replacement `r` is to replace, against `seen`.
// With Grown, `more` holds the bytes that follow those read. With Same or
// Grown the file is kept open in `old` (which is closed first when it kept
// another), so that LookAgain can read what still reaches it through
// descriptors opened before the replacement took its place; Close it.
Look LookAtReplaced(const Replacement& r, const FileMark& seen, int& old,
                    std::string& more);
// The same look at the file kept open in `old`.
Look LookAgain(int old, const FileMark& seen, std::string& more);
// Appends to the file a committed replacement put in place, and syncs it;
// a file that another program has put there meanwhile is left alone (5).
[[nodiscard]] int AppendToReplaced(const Replacement& r, const char* data,
                                   std::size_t n);
// Whether the bytes of `parts`, in turn, are those the mark holds (its size
// and the digest of its bytes): a list the run would write as it read it.
bool MarkHolds(const FileMark& m, const std::vector<std::string_view>& parts);
// Whether the file the mark was read from had stood still for `ms`
// milliseconds (and a timestamp tick more) when it was opened: its change
// time lies that far before the open.
bool StoodStill(const FileMark& m, int64_t ms);
// Puts the finished (and synced) replacement in place by exchanging it, in
// one step, with the file there, while the run holds a lease on `leased`,
// the file it compared. When what was swapped out is another file (a board
// renamed its own list over the old one meanwhile), the exchange is undone:
// that file stands in its place again, nothing is lost, and `other` is set;
// the replacement is left to drop. A list gone meanwhile just gets the new
// one. Not for a replacement in place.
[[nodiscard]] int ExchangeReplacement(const Replacement& r, int leased,
                                      bool& other);
// Copies a replacement in place (Replacement::in_place) over the very file
// it replaces under a write lease, which the kernel grants only while no
// other process has the file open, once it is seen to hold what `seen`
// says was read. `busy`: it is open elsewhere or holds something else,
// nothing was done (the replacement is left to drop; try again).
// `unleased`: no lease could be had at all, and the file was copied over
// without one.
[[nodiscard]] int CopyInPlaceLeased(const Replacement& r, const FileMark& seen,
                                    bool& busy, bool& unleased);
// Drops an unfinished replacement.
void DropReplacement(const Replacement& r);
// Says on standard error where a complete replacement of the list
// `dospath` was left by a run stopped while copying it over the list, and
// removes (with a note) the unfinished ones of runs that were stopped. Only
// while the list's directory is locked.
void NoteLeftReplacements(std::string_view dospath);

// --- Locks -------------------------------------------------------------------
// Advisory locks that other runs see; each is kept until it is released or
// the program ends. 0, or 5 when another holds it.
// The directory of the file `dospath`; a directory that cannot be opened
// is not locked (what needs it fails on its own later).
[[nodiscard]] int LockDirOf(std::string_view dospath);
// A directory left by a run that has ended: its lock file `lockname`
// is missing or nobody holds it, and it holds nothing but that file and
// plain files whose names `allowed` accepts. Such a directory is removed
// (0); any other gives 5. Only for a directory that runs make with
// MakeLockedDir, which no run ever sees without its lock taken.
[[nodiscard]] int RemoveLeftDir(std::string_view dospath,
                                std::string_view lockname,
                                bool (*allowed)(std::string_view name));
// The run's own directory `dospath`, made with the lock file `lockname`
// inside it taken: built beside under a temporary name and renamed into
// place, so that no other run sees it before its lock is taken. 0; 5 when
// the directory exists; otherwise the codes of MkDir.
[[nodiscard]] int MakeLockedDir(std::string_view dospath,
                                std::string_view lockname);
// Removes that directory at the end: moved aside with its lock still taken,
// then the lock file and the directory deleted. The codes of RmDir; a
// directory that holds more than its lock file stays in its place (without
// the lock file).
[[nodiscard]] int RemoveLockedDir(std::string_view dospath);
// Whether the directory MakeLockedDir made still stands where it was made:
// 0; 3 when its path now leads nowhere, to a link or to another directory
// (the host's reason kept for the stop's note).
[[nodiscard]] int CheckLockedDir();
// Whether something that is no directory (a file, a link, a device) stands
// at `dospath`, found as every DOS path is, in any letter case.
bool NoDirectoryAt(std::string_view dospath);
// A private directory of the run's own under /tmp (platform/privdir.h),
// for a run whose WORKPATH cannot hold its directory: `dospath` is set to
// it, with a trailing separator. Removed with everything in it at the
// run's every end (RemoveRunPrivateDir, and Terminate); one that a killed
// run left goes with RemoveLeftPrivateDirs. 0, or a DOS code.
[[nodiscard]] int MakeRunPrivateDir(std::string& dospath);
void RemoveRunPrivateDir();

// Sets the time stamp (DOS packed, local time) of an open file; sets DosError.
void SetFTime(int fd, uint32_t packed);
// Sets the attributes of a file: only the read-only bit has a counterpart.
[[nodiscard]] int SetFAttr(std::string_view dospath, uint8_t attr);
[[nodiscard]] int Erase(std::string_view dospath);
// Whether the name is a regular file itself (not a link, a device, a FIFO
// or a directory).
bool IsRegularFile(std::string_view dospath);
// Whether the name is a symbolic link.
bool IsLink(std::string_view dospath);
[[nodiscard]] int MkDir(std::string_view dospath);
[[nodiscard]] int RmDir(std::string_view dospath);
[[nodiscard]] int ChDir(std::string_view dospath);
// The current directory, as the host has it (a directory path kept whole).
std::string GetDir();
// Whether the host paths `a` and `b` name one directory (the same real
// path: links and "..", letter case as the host has it). False when either
// is no directory.
bool SameDirectory(std::string_view a, std::string_view b);

// --- Directory search --------------------------------------------------------
struct SearchState;
struct SearchRec {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // packed date (high word) and time (low word)
  uint32_t Size = 0;
  std::string Name;  // at most kDosName characters, or a long name
  // The host's own figures of the entry, as the search looked at it: its
  // whole size, its modification time in nanoseconds, its inode.
  int64_t HostSize = 0;
  int64_t HostMtimeNs = 0;
  uint64_t HostIno = 0;
  // Set by the caller before FindFirst: entries are offered by name and
  // kind alone, and looked at (LookAtFound) only where the caller needs
  // more, so that a walk that passes most of them over by name costs no
  // look at each.
  bool look_later = false;
  bool looked = false;  // the fields above are filled
  std::shared_ptr<SearchState> state;
};
// The most characters of a name the search record holds: 8.3.
inline constexpr std::size_t kDosName = 12;
// Whether a name is longer than the search record holds.
inline bool IsLongName(std::string_view name) { return name.size() > kDosName; }
// Which names longer than kDosName the searches that follow offer: none
// (0, the start), or those shorter than `below` characters (the list's
// MAXLINELENGTH, so that a list line holds the name whole with a blank
// after it) whose bytes are all 21h to 7Eh (nothing a CP437 list shows
// otherwise) and none of the characters no DOS name holds. The others are
// passed over with a note each; without long names, one note of the run,
// naming the first in name order, stands for them all.
void OfferLongNames(std::size_t below);
// Takes the matching entries now, in name order; sets DosError.
void FindFirst(std::string_view mask, uint8_t attr, SearchRec& sr);
void FindNext(SearchRec& sr);
// Looks at the entry a search with look_later offered, filling Attr, Time,
// Size and the host's figures; false when it is gone meanwhile or no entry
// to offer (one of the run's own files, no longer a file or directory).
// True at once for an entry already looked at.
bool LookAtFound(SearchRec& sr);
// DOS mask matching, case-insensitive.
bool MatchMask(std::string_view mask, std::string_view name);
// Records a file the run keeps for itself (the list, FILES.BAK, the log, the
// configuration file), when `dospath` names one that exists: from then on
// the search never offers it, under any name (a hard link, a link to it, a
// name in another letter case), and says nothing about it. A file made
// after a search's first step is not among its entries anyway.
void KeepOut(std::string_view dospath);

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
// Called first of all: those of the standard descriptors 0, 1 and 2 that
// the program was started with closed are opened on the null device, so
// that no list, log or helper file of the run takes their number and gets
// the console's output. Standard input is opened for reading, the other
// two for writing.
void OpenStandardStreams();
// The DOS environment: COMSPEC as the host sets it (the empty text too),
// else, when the host does not set it or sets it to a relative path (which
// would name a file of the area), the COMMAND.COM of the DOS directory; a
// relative one gets a note once a run.
std::string GetEnv(std::string_view name);
// The running program's own path, kept whole.
std::string ProgramPath();
// The directory holding COMMAND.COM and the archivers.
std::string DosDirectory();
// The program's own directory for its configuration file: beside the
// program in the build tree or a private copy; for an installed program
// the configuration directory of its prefix (ConfigDirectoryOf).
std::string ConfigDirectory();
// <prefix>/etc/tulvek, or /etc/tulvek for the prefix /usr.
std::string ConfigDirectoryOf(std::string_view prefix);

// --- Programs that may run ---------------------------------------------------
// The file area holds what strangers upload, so no program that lies in it
// or below it is ever run, however it was found. The area is kept in the
// environment (TULVEK_AREA, its real path), so that COMMAND.COM and the
// worker, which are started later, refuse the same programs; the variable
// can only add refusals, never make a program run.

// Makes the directory `dospath` the file area (a directory that cannot be
// resolved makes the current directory the area; when that cannot be
// placed either, the area holds everything and no program runs).
void SetArea(std::string_view dospath);
// Whether the program at the host path `host` may run: false, with a note
// once per program and process, when it lies in the area or below it,
// judged by real paths (a link counts both by where it lies and by what it
// names), or when its real path cannot be found while an area is set.
bool MayRun(const std::string& host);
// Whether a DOS path is relative: it has neither a drive nor a leading
// separator, so it names a place below the current directory.
bool IsRelativeDosPath(std::string_view dospath);
// The host directories of the DOS search path: the absolute entries of
// $TULVEK_PATH (separated by ":"), or the DOS directory when it is not set
// or empty. Relative entries are left out.
std::vector<std::string> ProgramSearchPath();
// One note for each relative entry of $TULVEK_PATH; made once a run.
void NoteRelativeSearchPath();

// --- Child programs ----------------------------------------------------------
// Starts `program` (a DOS path) with `cmdtext` as its single argument and
// waits for it; hands the terminal and the interrupt signals over around it.
// A program that may not run (MayRun) is refused as a missing one.
// Sets DosError (0 started, 2 missing, 5 not executable, 8 no memory).
// A Ctrl-C, SIGTERM, SIGHUP or SIGQUIT while it runs is passed on to it (and to
// what it started), and once it has ended the run takes the break handler
// of OnBreak. A child that runs longer than the limit is ended, with what it
// started.
void Exec(std::string_view program, std::string_view cmdtext);
// The members the run will ask an archiver to extract after it has listed
// an archive (its description files). A listing that runs without a
// process of its own brings them back with it, and the extraction that
// follows is then no second command.
void ExpectMembers(const std::vector<std::string>& names);
// Why the command of the last Exec failed, in one line; empty when it did
// not. A command fails when its interpreter cannot start, a program it
// names is not found by COMMAND.COM's lookup, it dies by a signal (a
// crashed worker too) or runs too long; and, only for our own COMMAND.COM
// with our own archiver, when the archiver ends with a failure code (its
// reason carried over from the worker). Another interpreter's or
// archiver's exit code is not read.
const std::string& CommandFailure();
// The reason a failing program of ours gave: the last line of what it wrote
// to standard error, without the program's name ("PKUNZIP: ").
std::string ReasonIn(std::string_view said);
// Writes on standard error the notes ("tulvek: " lines) among what a
// failing program of ours wrote, each once in a run: what COMMAND.COM's
// lookup says of a program it refused reaches the sysop.
void PassNotes(std::string_view said);
// The exit code our archivers give a member they will not write (an
// encrypted one, a link, a device): the archive is sound.
inline constexpr int kMemberNotWritten = 3;
// What a directory holds before a command (DirNames), and the removal after
// it of the files there that are not among `keep` nor, when it is given,
// the same DOS name as `also` (what an ended child left behind). The names
// are read only when a program is started in between: a command run in the
// archiver worker writes nothing into the directory, so that after it
// nothing is read or removed.
std::vector<std::string> DirNames(std::string_view dospath);
void RemoveOthers(std::string_view dospath,
                  const std::vector<std::string>& keep,
                  std::string_view also = {});
// The limit, in seconds: two minutes.
int ChildLimit();
// Removes the private directories (under /tmp) that the tools of runs
// which were killed left behind: only those owned by the user who runs
// this program, whose lock file exists and is free, or that lie under the
// hidden name of a process that has gone, and what they hold without
// following a link. See platform/privdir.h.
void RemoveLeftPrivateDirs();

// --- Console -----------------------------------------------------------------
// Writes bytes to a host descriptor; on a UTF-8 terminal the CP437 bytes are
// shown as their glyphs. Returns 0 or a code.
[[nodiscard]] int ConsoleWrite(int fd, const char* data, std::size_t n);
// Whether a standard stream is a terminal.
bool IsTerminal(int fd);
// `flush` is called before the run writes a note on standard error and
// before it starts a program or worker command that may write on standard
// output or error: what the console holds back goes first, so that where
// both streams reach one pipe they keep the order they were written in.
// The runtime installs it for its console.
void BeforeStandardOutput(void (*flush)());
// Translation used for a terminal, exposed for tests.
std::string Cp437ToUtf8(std::string_view bytes);
// Sends standard output to /dev/null for the rest of the run (--quiet):
// the console lines, and whatever a child would write there, reach no one.
// Standard error is untouched. Returns 0 or a code.
[[nodiscard]] int SilenceOutput();

// --- Description text --------------------------------------------------------
// The list holds CP437. How the bytes of a description file are taken:
enum class Charset {
  // as UTF-8 when they begin with a UTF-8 byte-order mark, or are valid
  // UTF-8 holding at least one character beyond ASCII; as CP437 otherwise
  Detect,
  Cp437,  // as CP437, every file
  Utf8,   // as UTF-8, every file
};
// The description text `bytes` in CP437. Text taken as UTF-8 loses its
// byte-order mark and is converted by iconv: a character without a CP437
// form becomes its transliteration where there is one ("Ł" gives "L", "©"
// "(C)"), else "?", and so does each piece that is no UTF-8 at all. Control
// bytes stay as they are (CP437's glyphs for them, "☺" or "♪", are not
// turned into control bytes). The result is the same whatever the user's
// locale. Text taken as CP437 is returned byte for byte. `converted` tells
// whether the text was taken as UTF-8 and contained more than ASCII (its bytes
// may then have changed).
std::string ToCp437(std::string_view bytes, Charset how, bool& converted);
// The same for the description file `dospath`, in place: a file that is
// converted is written anew (a file held in memory stays there). 0 or a
// code; a file that could not be read is left as it was.
[[nodiscard]] int FileToCp437(std::string_view dospath, Charset how,
                              bool& converted);

// --- Keyboard and interrupt --------------------------------------------------
// Switches a terminal on standard input to single keystrokes without echo
// (Ctrl-C stays an interrupt); every end of the program restores it.
void KbdStart();
void KbdRestore();
// Appends what waits on the keyboard to `buf`, without waiting.
void KbdReadAvailable(std::string& buf);
// Ctrl-C, SIGTERM, SIGHUP or SIGQUIT call `handler` (which must not return) at
// the next safe point: a look at the keyboard, the end of a child, a call of
// TakeStop. Inside a child the child gets the signal, and the handler
// follows once it has ended.
void OnBreak(void (*handler)());
// A safe point: a stop signal that came is taken now.
void TakeStop();

// --- Areas -------------------------------------------------------------------
// Runs `run` once for each directory of `dirs`, in turn, each time in a
// child process of its own that starts in that directory, so that nothing
// one area sets reaches the next. The child ends with the code `run`
// returns. A directory the child cannot change into gets a note and code 3
// (5 when access is denied) without `run`. The stop signals (Ctrl-C,
// SIGTERM, SIGHUP, SIGQUIT) are passed on to the child being run, and once
// it has ended no further area runs; nor does one after an area that ended
// by ESC (EndAreas) or with the Ctrl-Break stop. Returns the run's exit
// code: 255 after a stop, else the highest code an area gave (128 + the
// signal for an area that a signal ended, with a note). For an area that
// cannot be entered `unentered` (when given) is called in its child, after
// the note, with the area's index and the code the child ends with. In a
// run of more than one area each child's notes name the area
// (SetNoteArea).
[[nodiscard]] int RunAreas(const std::vector<std::string>& dirs,
                           int (*run)(std::size_t),
                           void (*unentered)(std::size_t, int) = nullptr);
// In the child of RunAreas: the area was ended by ESC, so the whole run
// ends with it. Elsewhere it does nothing.
void EndAreas();
// Whether the note `line` (whole, as written) is said for the first time in
// the run, the areas' children of RunAreas included; it counts as said from
// now on.
bool FirstInRun(std::string_view line);
// A note on standard error: "tulvek: NAME: what" (or "tulvek: what" without
// a name), every byte of the name below 20h and 7Fh shown as "?". NAME is a
// file's, as ShownName shows it.
void Note(std::string_view name, std::string_view what);
// The one writer of the notes: "tulvek: TEXT" and a line end on standard
// error; a lost note changes nothing. `text` is shown as it is (Printable
// for what anyone may have written).
void NoteText(std::string_view text);
// `text` with every byte below 20h and 7Fh shown as "?": a name or a line
// that anyone may have written, before it goes to the console or a note.
std::string Printable(std::string_view text);

// --- Notes of an area --------------------------------------------------------
// In a run of several areas the child of each sets the area as it was given
// (--area, AREA): its notes then name a file by the area joined with the
// name, so that a note among those of many areas says which file it means.
void SetNoteArea(std::string_view given);
// The name `name` of the current directory as a note shows it: unchanged in
// a run of one area and when it is absolute; the area joined with it in a
// run of several, the area itself for an empty name.
std::string ShownName(std::string_view name);
// A note that only informs (what was converted, what was passed over):
// said once a run, and while DeferInforming puts them off, kept until
// EndInforming says or drops them.
enum class Tone { kNote, kWarning };
void Inform(std::string_view name, std::string_view what,
            Tone tone = Tone::kNote);
void DeferInforming();
void EndInforming(bool say);

// --- The last failure --------------------------------------------------------
// The services here remember the last of their operations that failed: the
// host file or directory it met, the host's reason and the DOS code it gave.
struct Failure {
  std::string path;
  std::string reason;
  int code = 0;       // 0: none
  bool said = false;  // its note is written already
};
// Records a failure (`err` the host's errno, or 0 when it has none) and
// returns `code`; a `code` of 0 records nothing.
int NoteFailure(const std::string& host, int err, int code);
// The same for an open descriptor, named by the file it is open on.
int NoteFdFailure(int fd, int err, int code);
Failure LastFailure();
// Puts back a failure saved with LastFailure (a probe that may fail on
// purpose leaves the last real failure as it was).
void SetLastFailure(const Failure& f);
// Writes "tulvek: PATH: reason" for the last failure when it gave `code`
// (a file that never opened, 103 to 105, is named by its failed open
// whatever that gave) and forgets it. False when none fits.
bool NoteLastFailure(int code);
// The note of an error exit or a runtime-error stop with `code`: the last
// failure, or the code alone when none fits; once in a run, so that a stop
// met while another is being taken says nothing more.
void NoteStop(int code);

// A note on standard error: "tulvek: warning: NAME: what", with every byte of
// the name below 20h and 7Fh shown as "?". NAME is a file's (ShownName).
void Warn(std::string_view name, std::string_view what);
// The same for a setting, a variable or a program named by its own name:
// never joined to an area.
void WarnOf(std::string_view subject, std::string_view what);

// Ends the process at once with `code`, the terminal restored.
[[noreturn]] void Terminate(int code);

}  // namespace dos
