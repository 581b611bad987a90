// Files held in memory: one kind of file beside the host's, behind the same
// DOS handles.
//
// A command run in the archiver worker (platform/worker_client.h) writes no
// file: the worker makes its output and the member it extracts here, in
// memory (Make), and they come back with the answer. The program keeps them
// here, each under its name in its directory, and the file services of
// dos.h take them for those files: one opens (for reading or writing, at its
// start), is a regular file, and is gone once erased or created anew; they
// are forgotten when the next command starts.
//
// A held file is found by a DOS path whose last component is its name, in
// any letter case, and whose directory part is the same directory, compared
// by device and inode. A directory part is looked up once while the current
// directory stays (DirGeneration).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// A file a command made in memory instead of on the disk: the output of its
// redirection, the member it extracted.
struct HeldOutput {
  std::string name;      // its name in its directory
  uint64_t dir_dev = 0;  // that directory; (0, 0): the current one
  uint64_t dir_ino = 0;
  std::string bytes;  // what it holds
};

}  // namespace dos

namespace memfiles {

// What the handle services do with a handle of one kind of file: the host's
// (files_unix.cc) or this one. Each returns 0 or a DOS error code, as the
// service of dos.h it stands behind.
struct FileKind {
  int (*read)(int fd, char* buf, std::size_t n, std::size_t& got);
  int (*write)(int fd, const char* buf, std::size_t n);
  int (*close)(int fd);
  int (*seek)(int fd, int64_t pos);
  int (*size)(int fd, int64_t& size);
  int (*truncate)(int fd, int64_t size);
  int (*sync)(int fd);
  int (*set_time)(int fd, uint32_t packed);
};

// The kind of the handles Open gives; null for any other handle.
const FileKind* KindOf(int fd);

// --- The files, as the program has them ---

// Keeps a file the worker held: `name` in the directory `dir_dev`/`dir_ino`
// ((0, 0): the current directory), which `dirpart` names as the command had
// it ("." for the current one).
void Keep(std::string name, uint64_t dir_dev, uint64_t dir_ino,
          std::string_view dirpart, std::shared_ptr<std::string> bytes);
// The output `dosname` of a command held empty: what an ended worker was
// sending there counts for nothing.
void KeepEmpty(std::string_view dosname);
// Which file the DOS path `dospath` names (-1: none).
int Find(std::string_view dospath);
// Opens the file `index`: a handle that reads and writes at its start; what
// it holds outlives the file's deletion.
int Open(int index);
// Forgets the file `index`: erased, or made anew on the disk.
void Drop(int index);
// Forgets them all: a new command starts.
void ForgetAll();

// --- The command's files, as the worker makes them ---

// Whether this process makes the files a command makes (an archiver's
// member, COMMAND.COM's output) in memory: the archiver worker does.
void MakeInMemory(bool on);
bool MakingInMemory();
// Makes the file `dosname` in memory, empty: a handle of this kind that
// writes it, or -1 when it cannot be made there (Place). A name without a
// directory part is made in the current directory, with no look at it.
int Make(std::string_view dosname);
// A handle of this kind whose writes go nowhere: the NUL device. What it
// was given is dropped when it is closed.
int MakeNul();
// Forgets the file the handle `fd` (from Make) makes, and closes it: it
// did not come out whole.
void Unmake(int fd);
// The files made since the last call, taken.
void TakeMade(std::vector<dos::HeldOutput>& files);

// The directory `dirpart` of the command's output as the program found it,
// sent with the command (the two share the current directory): used for
// the next Place instead of a look of the worker's own. An empty `dirpart`:
// the command has none.
void GivePlace(std::string_view dirpart, bool dir, uint64_t dev, uint64_t ino);
// Where a file named `dosname` held in memory lies: its name and its
// directory (which must exist); false when it cannot be made there.
bool Place(std::string_view dosname, std::string& name, uint64_t& dir_dev,
           uint64_t& dir_ino);
// What goes before a command for the worker: the directory of the command's
// output `output` (a DOS name; empty for none), as the program finds it now.
bool DirOfOutput(std::string_view output, bool& dir, uint64_t& dev,
                 uint64_t& ino, std::string& dirpart);

}  // namespace memfiles
