// The state database on a POSIX host (platform/state.h).
//
// Its schema (user_version 1), one table:
//
//   archive(area TEXT, name TEXT, size INTEGER, mtime_ns INTEGER,
//           inode INTEGER, content_hash BLOB, first_seen INTEGER,
//           written_ns INTEGER, diz_hash BLOB, settings_hash BLOB,
//           PRIMARY KEY (area, name))
//
// with an index on size. A hash is 16 bytes, the high half first, NULL
// when none was taken; written_ns is NULL while no entry is recorded.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/dos.h"
#include "platform/state.h"
#include "platform/testpoint.h"

namespace dos {

namespace {

// Keeps one process-wide SQLite connection and the open area's records in `g`. OpenState checks
// the schema and loads the area into a map; StateOf answers from that map, while StateOfSize asks
// the database and so sees what other areas have committed. QueueState and QueueHash only collect
// changes in memory, and CommitState writes them in queue order inside one transaction. A database
// failure ends in GiveUp, which reports it and closes the connection; from then on `g.db` is null
// and the calls that test it do nothing.
constexpr int kSchemaVersion = 1;
// In milliseconds, so a run waits up to ten seconds for another run's lock before it gives up on
// the state.
constexpr int kBusyMs = 10000;

// WITHOUT ROWID stores the rows in primary key order, so reading one area is a single range scan.
// The version is set as the last step of the same script: run inside a transaction, the table and
// its version appear together or not at all. It must agree with kSchemaVersion.
constexpr const char* kSchema =
    "CREATE TABLE archive ("
    " area TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL,"
    " inode INTEGER NOT NULL,"
    " content_hash BLOB,"
    " first_seen INTEGER NOT NULL,"
    " written_ns INTEGER,"
    " diz_hash BLOB,"
    " settings_hash BLOB,"
    " PRIMARY KEY (area, name)) WITHOUT ROWID;"
    "CREATE INDEX archive_size ON archive (size);"
    "PRAGMA user_version = 1;";

// Row reads these columns by position, so a change of order here must be made there too.
constexpr const char* kColumns =
    "area, name, size, mtime_ns, inode, content_hash, first_seen, written_ns, "
    "diz_hash, settings_hash";

// An archive known again under its name is the same upload while its size
// and inode stay: then it keeps when it was first recorded, and its hash
// while its stamp stays.
constexpr const char* kUpsert =
    "INSERT INTO archive (area, name, size, mtime_ns, inode, content_hash, "
    "first_seen, written_ns, diz_hash, settings_hash) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (area, name) DO UPDATE SET "
    " first_seen = CASE WHEN archive.size = excluded.size AND"
    "  archive.inode = excluded.inode THEN archive.first_seen"
    "  ELSE excluded.first_seen END,"
    " content_hash = CASE WHEN excluded.content_hash IS NOT NULL"
    "  THEN excluded.content_hash WHEN archive.size = excluded.size AND"
    "  archive.mtime_ns = excluded.mtime_ns AND archive.inode = excluded.inode"
    "  THEN archive.content_hash ELSE NULL END,"
    " size = excluded.size, mtime_ns = excluded.mtime_ns,"
    " inode = excluded.inode, written_ns = excluded.written_ns,"
    " diz_hash = excluded.diz_hash, settings_hash = excluded.settings_hash";

// The stamp is part of the condition, so a hash taken from an archive that has since been replaced
// matches no row and is dropped without an error.
constexpr const char* kSetHash =
    "UPDATE archive SET content_hash = ?1 WHERE area = ?2 AND name = ?3 AND "
    "size = ?4 AND mtime_ns = ?5 AND inode = ?6";

// With `hash_only`, `r` carries just the area, name, stamp and content hash, for kSetHash;
// otherwise it is a whole record for kUpsert.
struct Queued {
  bool hash_only = false;
  StateRecord r;
};

// `db` not null is what "in use" means here. `records` is filled when the area is loaded and is
// not touched by queueing or committing, so it shows the area as it was when the state was opened.
struct State {
  sqlite3* db = nullptr;
  std::string path;
  std::string area;
  std::unordered_map<std::string, StateRecord> records;  // the area's
  std::vector<Queued> queue;
  // Prepared on the first StateOfSize call and reused by later ones; it belongs to `db` and must
  // be finalized with it.
  sqlite3_stmt* of_size = nullptr;
};
State g;

// Takes the pointer by reference and clears it, so finalizing twice, or before anything was
// prepared, does no harm.
void Finalize(sqlite3_stmt*& s) {
  if (s) sqlite3_finalize(s);
  s = nullptr;
}

// The cached statement goes first, since sqlite3_close_v2 keeps a connection alive while a
// statement on it is unfinalized. `path` and `area` stay: GiveUp and StateFiles still need the
// path. Pointers handed out by StateOf end here.
void Drop() {
  Finalize(g.of_size);
  if (g.db) sqlite3_close_v2(g.db);
  g.db = nullptr;
  g.records.clear();
  g.queue.clear();
}

// The one note of a state that cannot be used; it is not used from then on.
void GiveUp(int rc, const std::string& what = "") {
  std::string why = what;
  if (why.empty()) {
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
    // gives 5, which is SQLITE_BUSY.
    int base = rc & 0xFF;
    if (base == SQLITE_BUSY || base == SQLITE_LOCKED)
      why = "locked by another program";
    else if (base == SQLITE_CORRUPT || base == SQLITE_NOTADB)
      why = "corrupt or not a state database";
    else
      why = sqlite3_errstr(rc);
  }
  Note(g.path, why + "; the run goes on without its state");
  Drop();
}

// On false the connection is already closed by GiveUp, so the caller must return without using
// `g.db` again.
bool Exec(const char* sql) {
  int rc = sqlite3_exec(g.db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    GiveUp(rc);
    return false;
  }
  return true;
}

// Writes both halves most significant byte first, so the stored bytes do not depend on the host's
// byte order: a high half of 0x0102030405060708 is stored as 01 02 up to 08 in bytes 0 to 7, and
// the low half follows in bytes 8 to 15.
void BindHash(sqlite3_stmt* s, int i, const Hash128& h) {
  if (!h.taken) {
    sqlite3_bind_null(s, i);
    return;
  }
  unsigned char b[16];
  for (int k = 0; k < 8; ++k) {
    b[k] = uint8_t(h.hi >> (56 - 8 * k));
    b[8 + k] = uint8_t(h.lo >> (56 - 8 * k));
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, as `b` is gone before the statement is stepped.
  sqlite3_bind_blob(s, i, b, 16, SQLITE_TRANSIENT);
}

// The reverse of BindHash. NULL, or a blob of another length, comes back as a hash not taken,
// which compares equal to nothing.
Hash128 ColumnHash(sqlite3_stmt* s, int i) {
  Hash128 h;
  if (sqlite3_column_type(s, i) != SQLITE_BLOB ||
      sqlite3_column_bytes(s, i) != 16)
    return h;
  auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
  for (int k = 0; k < 8; ++k) {
    h.hi = h.hi << 8 | b[k];
    h.lo = h.lo << 8 | b[8 + k];
  }
  h.taken = true;
  return h;
}

std::string ColumnText(sqlite3_stmt* s, int i) {
  // The text is fetched before its length, so that the byte count is that of the UTF-8 form
  // returned. NULL becomes an empty string.
  auto* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         std::size_t(sqlite3_column_bytes(s, i)))
           : std::string();
}

StateRecord Row(sqlite3_stmt* s) {
  StateRecord r;
  r.area = ColumnText(s, 0);
  r.name = ColumnText(s, 1);
  r.stamp.size = sqlite3_column_int64(s, 2);
  r.stamp.mtime_ns = sqlite3_column_int64(s, 3);
  // SQLite integers are signed, so an inode above the signed range is stored as a negative number;
  // the cast back restores the same 64 bits.
  r.stamp.ino = uint64_t(sqlite3_column_int64(s, 4));
  r.content = ColumnHash(s, 5);
  r.first_seen = sqlite3_column_int64(s, 6);
  // SQLite reads a NULL integer column as 0, which is the record's own mark for no entry written.
  r.written_ns = sqlite3_column_int64(s, 7);
  r.diz = ColumnHash(s, 8);
  r.settings = ColumnHash(s, 9);
  return r;
}

void BindText(sqlite3_stmt* s, int i, const std::string& t) {
  sqlite3_bind_text(s, i, t.data(), int(t.size()), SQLITE_TRANSIENT);
}

// Whether the directory holding `path` is on a network file system, where
// WAL's shared memory does not work.
bool OnNetwork(const std::string& path) {
  // Keeps the final slash, so a file directly under the root gives "/"; a path without a slash
  // gives an empty string and then the current directory.
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  if (dir.empty()) dir = ".";
  struct statfs fs {};
  // When the file system cannot be asked, it is treated as local and WAL is chosen.
  if (statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x5346414FUL:  // AFS
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x65735546UL:  // FUSE (sshfs and the like)
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default:
      return false;
  }
}

// Makes the directories up to `dir`, mode 0700 where new.
bool MakeDirs(const std::string& dir) {
  // Starts at 1 to skip the root's slash and stops at each later slash and at the end: "/a/b"
  // makes "/a" at 2 and "/a/b" at 4. A part that exists already is no failure, which also covers
  // another run making it at the same moment.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int64_t NowNs() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A test can set its own timeout; text that is no number gives 0, which turns waiting off.
int BusyMs() {
  std::string v = TestKnob(Knob::StateBusyMs);
  return v.empty() ? kBusyMs : std::atoi(v.c_str());
}

bool LoadArea() {
  std::string sql =
      std::string("SELECT ") + kColumns + " FROM archive WHERE area = ?1";
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(g.db, sql.c_str(), -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    g.records.reserve(4096);
    BindText(s, 1, g.area);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      StateRecord r = Row(s);
      // The name is copied out first, because the record is moved from in the same call that needs
      // the key.
      std::string name = r.name;
      g.records.emplace(std::move(name), std::move(r));
    }
    // The loop ends on SQLITE_DONE when all rows were read; any other code is a real failure and
    // must not leave a partly loaded area in use.
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  Finalize(s);
  if (rc != SQLITE_OK) {
    GiveUp(rc);
    return false;
  }
  return true;
}

}  // namespace

// The result is marked taken even for empty text, so two empty texts compare equal, while a hash
// that was not taken equals nothing.
Hash128 HashText(std::string_view text) {
  XXH128_hash_t h = XXH3_128bits(text.data(), text.size());
  return {h.high64, h.low64, true};
}

Hash128 HashFile(std::string_view dospath) {
  std::string host = !dospath.empty() && dospath[0] == '/'
                         ? std::string(dospath)
                         : HostPath(dospath);
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; fstat then lets only a regular file through.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  Hash128 out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    XXH3_state_t* x = XXH3_createState();
    XXH3_128bits_reset(x);
    static thread_local std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
      ssize_t n = read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      // A read error leaves `out` not taken, so the hash of a partly read file is not passed on as
      // that of the whole.
      if (n < 0) ok = false;
      if (n <= 0) break;
      XXH3_128bits_update(x, buf.data(), std::size_t(n));
    }
    if (ok) {
      XXH128_hash_t h = XXH3_128bits_digest(x);
      out = {h.high64, h.low64, true};
    }
    XXH3_freeState(x);
  }
  close(fd);
  return out;
}

Stamp StampOf(std::string_view dospath) {
  std::string host = !dospath.empty() && dospath[0] == '/'
                         ? std::string(dospath)
                         : HostPath(dospath);
  struct stat st {};
  Stamp s;
  // stat follows links, so a link to a regular file has its target's stamp. On failure the size
  // stays -1, and such a stamp equals no other, not even itself.
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.size = int64_t(st.st_size);
  s.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ino = uint64_t(st.st_ino);
  return s;
}

std::string StatePath(std::string_view setting) {
  if (!setting.empty()) return std::string(setting);
  const char* sd = std::getenv("STATE_DIRECTORY");
  if (sd && *sd) {
    std::string first(sd);
    // Without a colon find gives npos and the minimum keeps the whole string; "/a:/b" is cut to
    // "/a". An empty first path falls through to the next choices.
    first.resize(std::min(first.size(), first.find(':')));
    if (!first.empty()) return first + "/state.db";
  }
  if (geteuid() == 0) return "/var/lib/tulvek/state.db";
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative value is passed over, as the XDG base directory rules ask.
  if (xdg && *xdg == '/') return std::string(xdg) + "/tulvek/state.db";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") +
         "/.local/state/tulvek/state.db";
}

bool OpenState(const std::string& path, const std::string& area,
               bool read_only) {
  // Closes the state opened before, if any; what was queued there and not committed is lost.
  Drop();
  g.path = path;
  g.area = area;
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && read_only) return false;  // nothing to read, none made
  if (!exists) {
    std::string dir = path.substr(0, path.find_last_of('/'));
    if (!dir.empty() && !MakeDirs(dir)) {
      GiveUp(0, std::string("cannot make its directory: ") + strerror(errno));
      return false;
    }
  }
  int flags = read_only ? SQLITE_OPEN_READONLY
                        : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
  // the same time.
  int rc = sqlite3_open_v2(path.c_str(), &g.db, flags | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    GiveUp(rc);
    return false;
  }
  // Set before the first statement, since even reading the version can meet another run's lock.
  sqlite3_busy_timeout(g.db, BusyMs());
  sqlite3_stmt* s = nullptr;
  int version = -1, tables = -1;
  // SQLite puts off reading the file until a statement needs it, so a file that is no database
  // usually shows up here and not at the open.
  rc = sqlite3_prepare_v2(g.db, "PRAGMA user_version", -1, &s, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    version = sqlite3_column_int(s, 0);
    rc = SQLITE_OK;
  }
  Finalize(s);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(g.db, "SELECT count(*) FROM sqlite_master", -1, &s,
                            nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    tables = sqlite3_column_int(s, 0);
    rc = SQLITE_OK;
  }
  Finalize(s);
  if (rc != SQLITE_OK) {
    GiveUp(rc);
    return false;
  }
  // Version 0 with no tables is a new or empty database and may be filled. Version 0 with tables
  // is some other program's database and is left as it is.
  if (version != kSchemaVersion && !(version == 0 && tables == 0)) {
    GiveUp(0, "unknown state schema version " + std::to_string(version));
    return false;
  }
  if (!read_only) {
    if (!Exec(OnNetwork(path) ? "PRAGMA journal_mode = DELETE"
                              : "PRAGMA journal_mode = WAL"))
      return false;
    if (version == 0) {
      // Made by the first run, once: a run that meets it half-made waits.
      if (!Exec("BEGIN IMMEDIATE")) return false;
      // The version is read again under the write lock: between the first look and the lock
      // another run may have made the schema, and then creating the table again would fail.
      int v = -1;
      rc = sqlite3_prepare_v2(g.db, "PRAGMA user_version", -1, &s, nullptr);
      if (rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int(s, 0);
      Finalize(s);
      if (v == 0 &&
          sqlite3_exec(g.db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The code is taken before the rollback, which would replace it with its own result.
        rc = sqlite3_extended_errcode(g.db);
        sqlite3_exec(g.db, "ROLLBACK", nullptr, nullptr, nullptr);
        GiveUp(rc);
        return false;
      }
      if (!Exec("COMMIT")) return false;
    }
  } else if (version == 0) {
    return true;  // an empty state: nothing recorded
  }
  return LoadArea();
}

bool StateInUse() { return g.db != nullptr; }

std::vector<std::string> StateFiles() {
  if (g.path.empty()) return {};
  return {g.path, g.path + "-wal", g.path + "-shm", g.path + "-journal"};
}

// The pointer leads into the map and holds until the state is closed, reopened or given up.
// Records queued in this run are not found here.
const StateRecord* StateOf(std::string_view name) {
  auto it = g.records.find(std::string(name));
  return it == g.records.end() ? nullptr : &it->second;
}

std::vector<StateRecord> StateOfSize(int64_t size) {
  std::vector<StateRecord> out;
  if (!g.db) return out;
  int rc = SQLITE_OK;
  if (!g.of_size) {
    std::string sql =
        std::string("SELECT ") + kColumns + " FROM archive WHERE size = ?1";
    rc = sqlite3_prepare_v2(g.db, sql.c_str(), -1, &g.of_size, nullptr);
  }
  if (rc == SQLITE_OK) {
    // A statement must be reset before its parameters can be bound again.
    sqlite3_reset(g.of_size);
    sqlite3_bind_int64(g.of_size, 1, size);
    while ((rc = sqlite3_step(g.of_size)) == SQLITE_ROW)
      out.push_back(Row(g.of_size));
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_reset(g.of_size);
  }
  if (rc != SQLITE_OK) {
    GiveUp(rc);
    // A partial list is not returned: after a failure the caller gets none.
    out.clear();
  }
  return out;
}

void QueueState(const StateRecord& r, bool entry_written) {
  if (!g.db) return;
  static int64_t last = 0;
  Queued q;
  q.r = r;
  q.r.area = g.area;
  // Strictly in the order the run met them.
  int64_t now = NowNs();
  // Makes first_seen strictly increasing even if the clock stands still or is set back: with
  // `last` at 1000 and `now` at 1000 or 990, the record gets 1001. written_ns takes the clock's
  // own value. For an archive known already, kUpsert may keep the older first_seen.
  last = now > last ? now : last + 1;
  q.r.first_seen = last;
  q.r.written_ns = entry_written ? now : 0;
  g.queue.push_back(std::move(q));
}

// Unlike QueueState this takes the area from the caller, so a record found by StateOfSize in
// another area can be given its hash as well.
void QueueHash(const std::string& area, const std::string& name,
               const Stamp& stamp, const Hash128& content) {
  if (!g.db || !content.taken) return;
  Queued q;
  q.hash_only = true;
  q.r.area = area;
  q.r.name = name;
  q.r.stamp = stamp;
  q.r.content = content;
  g.queue.push_back(std::move(q));
}

void CommitState() {
  if (!g.db || g.queue.empty()) return;
  TestPoint("state-begin");
  sqlite3_stmt* up = nullptr;
  sqlite3_stmt* hash = nullptr;
  // IMMEDIATE takes the write lock at once, so the wait for another run happens here, before
  // anything is written.
  int rc = sqlite3_exec(g.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) TestPoint("state-commit");  // holding the write lock
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(g.db, kUpsert, -1, &up, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(g.db, kSetHash, -1, &hash, nullptr);
  // Goes in queue order, so a hash queued after its archive's record finds the row written just
  // before. The first error ends the loop and the whole batch is rolled back.
  for (std::size_t i = 0; rc == SQLITE_OK && i < g.queue.size(); ++i) {
    const StateRecord& r = g.queue[i].r;
    sqlite3_stmt* s = g.queue[i].hash_only ? hash : up;
    // The two statements are reused for the whole queue. Bindings survive a reset, so both
    // branches bind all of their parameters, NULL included, lest a value of the previous record
    // remain.
    sqlite3_reset(s);
    if (g.queue[i].hash_only) {
      BindHash(s, 1, r.content);
      BindText(s, 2, r.area);
      BindText(s, 3, r.name);
      sqlite3_bind_int64(s, 4, r.stamp.size);
      sqlite3_bind_int64(s, 5, r.stamp.mtime_ns);
      sqlite3_bind_int64(s, 6, int64_t(r.stamp.ino));
    } else {
      BindText(s, 1, r.area);
      BindText(s, 2, r.name);
      sqlite3_bind_int64(s, 3, r.stamp.size);
      sqlite3_bind_int64(s, 4, r.stamp.mtime_ns);
      sqlite3_bind_int64(s, 5, int64_t(r.stamp.ino));
      BindHash(s, 6, r.content);
      sqlite3_bind_int64(s, 7, r.first_seen);
      if (r.written_ns != 0)
        sqlite3_bind_int64(s, 8, r.written_ns);
      else
        sqlite3_bind_null(s, 8);
      BindHash(s, 9, r.diz);
      BindHash(s, 10, r.settings);
    }
    rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  // Both statements are finalized before the COMMIT, whether or not the loop succeeded; one that
  // was not prepared is null and is skipped.
  Finalize(up);
  Finalize(hash);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(g.db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    rc = sqlite3_extended_errcode(g.db);
    sqlite3_exec(g.db, "ROLLBACK", nullptr, nullptr, nullptr);
    GiveUp(rc);
    return;
  }
  // Emptied once the commit has succeeded, so a later call does not write the same records again.
  g.queue.clear();
}

void CloseState() { Drop(); }

}  // namespace dos
