// The run's state: what it knows of the archives of every area it has
// handled, kept from run to run in one SQLite database (the C API of
// libsqlite3). Per area (its real path) and per archive name it holds the
// archive's size, modification time in nanoseconds and inode, its content
// hash when one was taken, when the archive was first recorded, and the
// time, the description's hash and the settings' hash of the last entry
// written for it. Hashes are XXH3-128 (libxxhash).
//
// The database is opened in the area's own process, never in a parent that
// forks areas, and after the archiver worker is started, so no connection
// is carried across a fork. WAL mode with a busy timeout lets two runs share
// it; on a network file system the rollback journal is used instead. A
// database that is locked past the timeout, corrupt or of a schema version
// this program does not know gives one note, and the run goes on as if
// there were no state: every call below then does nothing and finds
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// An XXH3-128 hash; `taken` false: none.
struct Hash128 {
  uint64_t hi = 0, lo = 0;
  bool taken = false;
  bool operator==(const Hash128& o) const {
    return taken && o.taken && hi == o.hi && lo == o.lo;
  }
};
Hash128 HashText(std::string_view text);
// The hash of the bytes of the file at `dospath` (a DOS path from the
// current directory, or an absolute host path); not taken when it cannot
// be read whole.
Hash128 HashFile(std::string_view dospath);

// Which file an archive is: its size, modification time and inode.
struct Stamp {
  int64_t size = -1;  // -1: no such regular file
  int64_t mtime_ns = 0;
  uint64_t ino = 0;
  bool operator==(const Stamp& o) const {
    return size >= 0 && size == o.size && mtime_ns == o.mtime_ns &&
           ino == o.ino;
  }
};
// The stamp of the regular file at `dospath` now.
Stamp StampOf(std::string_view dospath);

// One archive's record.
struct StateRecord {
  std::string area;  // the area's real path
  std::string name;  // the archive's name in it, as the directory has it
  Stamp stamp;
  Hash128 content;
  int64_t first_seen = 0;  // nanoseconds since 1970
  // The last entry written: when (0: none is recorded), its description
  // and the settings it was written under.
  int64_t written_ns = 0;
  Hash128 diz;
  Hash128 settings;
};

// Where the state lives: `setting` (STATEFILE or --state) when not empty,
// else $STATE_DIRECTORY/state.db (its first path), else
// /var/lib/tulvek/state.db for root, else
// $XDG_STATE_HOME/tulvek/state.db (~/.local/state when unset).
std::string StatePath(std::string_view setting);

// Opens the state at `path` for the area `area` and reads that area's
// records. A missing database (and the directories of the default places)
// is created silently, unless `read_only`: then none is made and the state
// is not used. False, after one note, when it cannot be used.
bool OpenState(const std::string& path, const std::string& area,
               bool read_only = false);
// Whether the state is open and in use.
bool StateInUse();
// The host paths of the database and of its -wal, -shm and -journal files.
std::vector<std::string> StateFiles();
// The record of `name` in the area opened; nullptr: none.
const StateRecord* StateOf(std::string_view name);
// The records of every area with archives of `size`.
std::vector<StateRecord> StateOfSize(int64_t size);
// Queues a record of the area opened to be written (a new one, or one
// replacing the record of the same name: it keeps its first_seen while its
// size and inode stay). `entry_written`: its entry was written now; else it
// is recorded without one.
void QueueState(const StateRecord& r, bool entry_written);
// Queues a content hash for an archive already recorded with `stamp`.
void QueueHash(const std::string& area, const std::string& name,
               const Stamp& stamp, const Hash128& content);
// Writes what is queued, in one transaction. A failure gives one note and
// the state is not used from then on.
void CommitState();
// Closes the state (what is queued and not committed is dropped).
void CloseState();

}  // namespace dos
