// DOS file handles and directory operations on the host.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/links.h"
#include "platform/memfiles.h"

namespace dos {

namespace {

// Opens `name` in the directory `dir` (AT_FDCWD: a host path); `host` is
// its host path for the codes. With `nofollow` no link is followed there.
int OpenIn(int dir, const char* name, const std::string& host, OpenMode mode,
           bool nofollow, int& fd) {
  int nf = nofollow ? O_NOFOLLOW : 0;
  if (mode == OpenMode::Read) {
    int h = ::openat(dir, name, O_RDONLY | O_CLOEXEC | nf);
    if (h < 0) return OpenFailure(errno, host);
    struct stat st {};
    if (fstat(h, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(h);
      return kAccessDenied;
    }
    fd = h;
    return 0;
  }
  struct stat pre {};
  if (fstatat(dir, name, &pre, nofollow ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    // Only a regular file is written; a read-only one (no owner write
    // permission) is refused, as DOS does, also to a user the host would
    // let through.
    if (!S_ISREG(pre.st_mode) || !(pre.st_mode & S_IWUSR)) return kAccessDenied;
  }
  // Not blocking on a FIFO put in place meanwhile, not truncating before
  // the type is known.
  int flags = O_CLOEXEC | O_NONBLOCK | nf;
  switch (mode) {
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::Create:
      flags |= O_WRONLY | O_CREAT;
      break;
    default:
      flags |= O_WRONLY;
      break;
  }
  int h = ::openat(dir, name, flags, 0666);
  if (h < 0) return errno == ENXIO ? kAccessDenied : OpenFailure(errno, host);
  struct stat st {};
  if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(h);
    return kAccessDenied;
  }
  fcntl(h, F_SETFL, fcntl(h, F_GETFL) & ~O_NONBLOCK);
  if (mode == OpenMode::Create && ftruncate(h, 0) != 0) {
    int code = MapErrno(errno, true);
    ::close(h);
    return code;
  }
  fd = h;
  return 0;
}

int OpenFile(std::string_view dospath, OpenMode mode, int& fd) {
  fd = -1;
  // A file held in memory (platform/memfiles.h) stands for the file until
  // a new one is made in its place.
  if (int held = memfiles::Find(dospath); held < 0) {
  } else if (mode == OpenMode::Create) {
    memfiles::Drop(held);
  } else {
    fd = memfiles::Open(held);
    return 0;
  }
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  if (dospath.empty()) return kFileNotFound;
  return OpenIn(AT_FDCWD, host.c_str(), host, mode, false, fd);
}

int OpenCheckedFile(std::string_view dospath, OpenMode mode, int& fd) {
  fd = -1;
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  if (dospath.empty()) return kFileNotFound;
  links::Place p;
  rc = links::Reach(host, links::Last::Follow, p);
  if (rc != 0) return rc;
  // The last component is no link now; one put there meanwhile is
  // refused by O_NOFOLLOW (5).
  rc = OpenIn(p.dir, p.base.c_str(), p.path(), mode, true, fd);
  if (rc != 0) return rc;
  struct stat st {};
  if (fstat(fd, &st) == 0) rc = links::CheckHardLinks(p, st);
  if (rc != 0) {
    ::close(fd);
    fd = -1;
  }
  return rc;
}

}  // namespace

int CheckLinks(std::string_view dospath, int64_t& size) {
  size = -1;
  std::string host;
  if (Resolve(dospath, host) != 0 || dospath.empty()) return 0;
  links::Place p;
  int rc = links::Reach(host, links::Last::Follow, p);
  if (p.refused) return rc;  // a link refused, with its note
  if (rc != 0 || !p.exists || !S_ISREG(p.st.st_mode)) return 0;
  size = int64_t(p.st.st_size);
  return links::CheckHardLinks(p, p.st);
}

namespace {

// The host's files: a handle is the host's descriptor.
int HostRead(int fd, char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t k = ::read(fd, buf, n);
    if (k >= 0) {
      got = std::size_t(k);
      return 0;
    }
    if (errno != EINTR) return kDiskRead;
  }
}

int HostWrite(int fd, const char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, buf, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return MapErrno(errno, true);
    }
    buf += k;
    n -= std::size_t(k);
  }
  return 0;
}

int HostClose(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return MapErrno(errno, true);
  return 0;
}

int HostSeek(int fd, int64_t pos) {
  return lseek(fd, off_t(pos), SEEK_SET) < 0 ? MapErrno(errno) : 0;
}

int HostSize(int fd, int64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return MapErrno(errno);
  size = st.st_size;
  return 0;
}

int HostTruncate(int fd, int64_t size) {
  return ftruncate(fd, off_t(size)) != 0 ? MapErrno(errno, true) : 0;
}

int HostSync(int fd) { return fsync(fd) != 0 ? MapErrno(errno, true) : 0; }

int HostSetTime(int fd, uint32_t packed) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = UnpackToTime(packed);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  return futimens(fd, ts) == 0 ? 0 : MapErrno(errno);
}

constexpr memfiles::FileKind kHostKind = {HostRead, HostWrite,  HostClose,
                                          HostSeek, HostSize,   HostTruncate,
                                          HostSync, HostSetTime};

// The handle table: what serves a handle. Every handle is the host's but
// those of the files held in memory.
const memfiles::FileKind& KindOf(int fd) {
  const memfiles::FileKind* kind = memfiles::KindOf(fd);
  return kind ? *kind : kHostKind;
}

}  // namespace

int Close(int fd) { return KindOf(fd).close(fd); }

int Seek(int fd, int64_t pos) { return KindOf(fd).seek(fd, pos); }

int FileSize(int fd, int64_t& size) { return KindOf(fd).size(fd, size); }

int Truncate(int fd, int64_t size) { return KindOf(fd).truncate(fd, size); }

int Sync(int fd) { return KindOf(fd).sync(fd); }

void SetFTime(int fd, uint32_t packed) {
  DosError = KindOf(fd).set_time(fd, packed);
}

int SetFAttr(std::string_view dospath, uint8_t attr) {
  std::string host;
  // A file held in memory is writable and keeps no mode.
  if (memfiles::Find(dospath) >= 0) return 0;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) return OpenFailure(errno, host);
  mode_t m = st.st_mode & 07777;
  if (attr & ReadOnly)
    m &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else
    m |= S_IWUSR;
  return chmod(host.c_str(), m) != 0 ? MapErrno(errno) : 0;
}

int Erase(std::string_view dospath) {
  std::string host;
  if (int held = memfiles::Find(dospath); held >= 0) {
    memfiles::Drop(held);
    return 0;
  }
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return OpenFailure(errno, host);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // A read-only file is refused, as on DOS.
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return kAccessDenied;
  return ::unlink(host.c_str()) != 0 ? MapErrno(errno) : 0;
}

bool IsRegularFile(std::string_view dospath) {
  if (memfiles::Find(dospath) >= 0) return true;
  std::string host;
  if (Resolve(dospath, host) != 0) return false;
  struct stat st {};
  return lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsLink(std::string_view dospath) {
  std::string host;
  if (Resolve(dospath, host) != 0) return false;
  struct stat st {};
  return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

static int MakeDir(std::string_view dospath) {
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  if (::mkdir(host.c_str(), 0777) != 0) {
    return errno == ENOENT ? kPathNotFound : MapErrno(errno);
  }
  return 0;
}

static int RemoveDir(std::string_view dospath) {
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  if (::rmdir(host.c_str()) != 0) {
    return errno == ENOENT ? kPathNotFound : MapErrno(errno);
  }
  return 0;
}

// The services whose failures the error exit and the runtime-error stop
// name: each failure is recorded with the host file or directory it met.
namespace {

std::string Named(std::string_view dospath) {
  std::string host = HostPath(dospath);
  if (!host.empty() && host[0] != '/') host = GetDir() + "/" + host;
  return host;
}

}  // namespace

int Open(std::string_view dospath, OpenMode mode, int& fd) {
  errno = 0;
  int rc = OpenFile(dospath, mode, fd);
  return rc == 0 ? 0 : NoteFailure(Named(dospath), errno, rc);
}
int OpenChecked(std::string_view dospath, OpenMode mode, int& fd) {
  errno = 0;
  int rc = OpenCheckedFile(dospath, mode, fd);
  return rc == 0 ? 0 : NoteFailure(Named(dospath), errno, rc);
}

namespace {

// The files that opened for update, as a look at them found them then, and
// for whom.
struct Opened {
  std::string host;
  uid_t user = 0;
  gid_t group = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  struct timespec ctime {};
};
constexpr std::size_t kOpenedKept = 4;
std::vector<Opened> g_opened;

// The user and group the process acts as: asked once, and again in a
// forked child, which may take on another user before it asks (the run
// itself never changes its own).
struct Ids {
  bool known = false;
  uid_t user = 0;
  gid_t group = 0;
};
Ids g_ids;
const bool g_ids_at_fork =
    pthread_atfork(nullptr, nullptr, [] { g_ids.known = false; }) == 0;

const Ids& EffectiveIds() {
  (void)g_ids_at_fork;
  if (!g_ids.known) g_ids = {true, geteuid(), getegid()};
  return g_ids;
}

bool SameLook(const Opened& o, const struct stat& st) {
  const Ids& me = EffectiveIds();
  return o.user == me.user && o.group == me.group && o.dev == st.st_dev &&
         o.ino == st.st_ino && o.mode == st.st_mode && o.uid == st.st_uid &&
         o.gid == st.st_gid && o.ctime.tv_sec == st.st_ctim.tv_sec &&
         o.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

}  // namespace

bool OpensForUpdate(std::string_view dospath) {
  if (dospath.empty()) return false;
  std::string host;
  struct stat st {};
  // The member held in memory answers as Open does.
  bool plain = memfiles::Find(dospath) < 0;
  if (plain) {
    if (ResolveSeen(dospath, host, &st) != 0) return false;
    // The look that found it saw no link and no other letter case: it
    // tells the file; otherwise the file the path leads to is looked at.
    if (!S_ISREG(st.st_mode) && stat(host.c_str(), &st) != 0) return false;
    // What Open refuses in any case.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    for (const Opened& o : g_opened)
      if (o.host == host && SameLook(o, st)) return true;
  }
  int fd = -1;
  int saved = errno;
  bool opens = OpenFile(dospath, OpenMode::ReadWrite, fd) == 0;
  if (opens) (void)Close(fd);  // only opened
  errno = saved;
  if (!opens || !plain) return opens;
  if (g_opened.size() >= kOpenedKept) g_opened.erase(g_opened.begin());
  g_opened.push_back({host, EffectiveIds().user, EffectiveIds().group,
                      st.st_dev, st.st_ino, st.st_mode, st.st_uid, st.st_gid,
                      st.st_ctim});
  return true;
}

int Read(int fd, char* buf, std::size_t n, std::size_t& got) {
  errno = 0;
  int rc = KindOf(fd).read(fd, buf, n, got);
  return rc == 0 ? 0 : NoteFdFailure(fd, errno, rc);
}

int Write(int fd, const char* buf, std::size_t n) {
  errno = 0;
  int rc = KindOf(fd).write(fd, buf, n);
  return rc == 0 ? 0 : NoteFdFailure(fd, errno, rc);
}

int MkDir(std::string_view dospath) {
  errno = 0;
  int rc = MakeDir(dospath);
  return rc == 0 ? 0 : NoteFailure(Named(dospath), errno, rc);
}

int RmDir(std::string_view dospath) {
  errno = 0;
  int rc = RemoveDir(dospath);
  return rc == 0 ? 0 : NoteFailure(Named(dospath), errno, rc);
}

int ChDir(std::string_view dospath) {
  errno = 0;
  int rc = ChangeCurrentDir(dospath);
  return rc == 0 ? 0 : NoteFailure(Named(dospath), errno, rc);
}

namespace {

std::vector<std::string> ReadNames(std::string_view dospath) {
  std::vector<std::string> names;
  std::string host;
  if (Resolve(dospath, host) != 0) return names;
  if (DIR* d = opendir(host.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

// The names DirNames was asked for, read only when a command may write into
// the directory: one started as a program. A command run in the worker
// writes nothing into any directory (all it makes is held in memory), so
// then nothing is read, nor removed after it.
struct Snapshot {
  bool pending = false;
  bool taken = false;
  std::string dospath;
  std::vector<std::string> names;
};
Snapshot g_snapshot;
// What DirNames gives for names still to be read: no entry of a directory
// is named "/".
const char kNamesLater[] = "/";

}  // namespace

std::vector<std::string> DirNames(std::string_view dospath) {
  g_snapshot = Snapshot();
  g_snapshot.pending = true;
  g_snapshot.dospath.assign(dospath);
  return {kNamesLater};
}

void BeforeChildStarts() {
  if (!g_snapshot.pending || g_snapshot.taken) return;
  g_snapshot.names = ReadNames(g_snapshot.dospath);
  g_snapshot.taken = true;
}

void RemoveOthers(std::string_view dospath,
                  const std::vector<std::string>& given,
                  std::string_view also) {
  const std::vector<std::string>* keep = &given;
  Snapshot snapshot;
  if (given.size() == 1 && given[0] == kNamesLater) {
    snapshot = std::move(g_snapshot);
    g_snapshot = Snapshot();
    // No program was started since: nothing was written there.
    if (!snapshot.taken) return;
    keep = &snapshot.names;
  }
  std::string host;
  if (Resolve(dospath, host) != 0) return;
  for (const std::string& n : ReadNames(dospath)) {
    if (std::find(keep->begin(), keep->end(), n) != keep->end()) continue;
    if (!also.empty() && SameName(n, also)) continue;
    struct stat st {};
    std::string p = Join(host, n);
    if (lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
  }
}

}  // namespace dos
