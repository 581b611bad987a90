// The DOS services on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "platform/dircache.h"
#include "platform/dos.h"
#include "platform/keepout.h"
#include "platform/links.h"
#include "platform/stops_unix.h"
#include "platform/worker.h"

extern char** environ;

namespace dos {

int DosError = 0;

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Finds `name` in the host directory `dir`: as written, then ignoring case.
// Returns false when there is no such entry.
// `st` gets what the look at an entry as written found (st_mode 0 when the
// entry was found otherwise): it tells a directory itself (no link to one).
bool LookUp(const std::string& dir, std::string_view name, std::string& found,
            struct stat& st) {
  std::string exact = dir + (dir.empty() || dir.back() == '/' ? "" : "/");
  exact.append(name);
  st = {};
  if (lstat(exact.c_str(), &st) == 0) {
    found.assign(name);
    return true;
  }
  st = {};
  return dircache::FindNoCase(dir, name, found);
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace

int MapErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ELOOP:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return writing ? kDiskWrite : kDeviceFailure;
    case EROFS:
      return kWriteProtected;
    case ENOMEM:
      return kNotEnoughMemory;
    case ENAMETOOLONG:
      return kPathNotFound;
    default:
      // A closed pipe, an I/O error: a device failure, also on writing.
      return kDeviceFailure;
  }
}

// --- Paths -------------------------------------------------------------------

namespace {

// Resolve, and with `seen` what the look at the last component found, as
// LookUp gives it.
int ResolveSeen(std::string_view p, std::string& host, struct stat* seen) {
  if (seen) *seen = {};
  std::string base;
  std::size_t i = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = char(p[0] >= 'a' ? p[0] - 32 : p[0]);
    std::string var = "TULVEK_DRIVE_";
    var += letter;
    const char* m = std::getenv(var.c_str());
    base = (m && *m) ? m : "/";
    i = 2;
    while (i < p.size() && IsSep(p[i]))
      ++i;  // "C:\X" and "C:X" both from the root
  } else if (!p.empty() && IsSep(p[0])) {
    base = "/";
    while (i < p.size() && IsSep(p[i])) ++i;
  }
  // Split the rest into components.
  std::vector<std::string_view> parts;
  while (i < p.size()) {
    std::size_t j = i;
    while (j < p.size() && !IsSep(p[j])) ++j;
    if (j > i) parts.push_back(p.substr(i, j - i));
    i = j;
    while (i < p.size() && IsSep(p[i])) ++i;
  }
  bool trailing = !p.empty() && IsSep(p.back());
  std::string cur = base;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view c = parts[k];
    bool last = k + 1 == parts.size();
    std::string found;
    struct stat st {};
    if (c == "." || c == "..") {
      found.assign(c);
    } else if (!LookUp(cur, c, found, st)) {
      if (!last) {
        // A directory on the way is missing: the rest is named as written.
        for (; k < parts.size(); ++k) cur = Join(cur, parts[k]);
        host = cur;
        return kPathNotFound;
      }
      found.assign(c);
    }
    cur = Join(cur, found);
    // The look that found it tells a directory; a link is followed.
    if (last && seen) *seen = st;
    if (!last && !S_ISDIR(st.st_mode) && !IsDir(cur)) {
      for (++k; k < parts.size(); ++k) cur = Join(cur, parts[k]);
      host = cur;
      return kPathNotFound;
    }
  }
  if (cur.empty()) cur = ".";
  if (trailing && cur.back() != '/') cur += '/';
  host = cur;
  return 0;
}

}  // namespace

int Resolve(std::string_view p, std::string& host) {
  return ResolveSeen(p, host, nullptr);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string HostPath(std::string_view dospath) {
  std::string h;
  Resolve(dospath, h);
  return h;
}

namespace {

// The DOS code of a failed open of `host`: a missing directory on the way
// is "path not found".
int OpenFailure(int err, const std::string& host) {
  if (err == ENOENT) {
    std::size_t s = host.find_last_of('/');
    if (s != std::string::npos && s > 0 && !IsDir(host.substr(0, s)))
      return kPathNotFound;
    return kFileNotFound;
  }
  return MapErrno(err);
}

}  // namespace

// --- Files -------------------------------------------------------------------

namespace {

// The host path of the member the worker holds in memory (platform/worker.h)
// when `dospath` names it, else "". Only a path whose last component is
// its name is looked up, and only its directory.
std::string HeldHost(std::string_view dospath) {
  std::string name;
  if (!HeldName(name)) return {};
  std::size_t sep = dospath.find_last_of("\\/:");
  std::string_view base =
      sep == std::string_view::npos ? dospath : dospath.substr(sep + 1);
  if (!SameName(base, name)) return {};
  std::string_view dirpart =
      sep == std::string_view::npos ? "." : dospath.substr(0, sep + 1);
  // "T\" is the directory T; a root ("\", "C:\", "C:") keeps its mark.
  if (dirpart.size() > 1 && IsSep(dirpart.back()) &&
      dirpart[dirpart.size() - 2] != ':')
    dirpart.remove_suffix(1);
  std::string dir;
  struct stat st {};
  if (ResolveSeen(dirpart, dir, &st) != 0) return {};
  std::string host = Join(dir, base);
  // The look that found the directory tells which it is.
  bool held = S_ISDIR(st.st_mode) ? HeldIn(st.st_dev, st.st_ino, base)
                                  : HeldFile(host) >= 0;
  return held ? host : std::string();
}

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
  if (mode == OpenMode::CreateOwn &&
      fstatat(dir, name, &pre, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(pre.st_mode)) {
    // Replaced, never written through.
    if (::unlinkat(dir, name, 0) != 0) return MapErrno(errno);
  }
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
    case OpenMode::CreateOwn:
      flags |= O_WRONLY | O_CREAT | O_NOFOLLOW;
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
  if ((mode == OpenMode::Create || mode == OpenMode::CreateOwn) &&
      ftruncate(h, 0) != 0) {
    int code = MapErrno(errno, true);
    ::close(h);
    return code;
  }
  fd = h;
  return 0;
}

int OpenFile(std::string_view dospath, OpenMode mode, int& fd) {
  fd = -1;
  // The member the worker held in memory (platform/worker.h) stands for the
  // file until a new one is made in its place.
  if (std::string held = HeldHost(dospath); held.empty()) {
  } else if (mode == OpenMode::Create || mode == OpenMode::CreateOwn) {
    DropHeld(held);
  } else {
    fd = fcntl(HeldFile(held), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return MapErrno(errno);
    if (lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      fd = -1;
      return kDeviceFailure;
    }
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

static int ReadFd(int fd, char* buf, std::size_t n, std::size_t& got) {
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

static int WriteFd(int fd, const char* buf, std::size_t n) {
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

int Close(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return MapErrno(errno, true);
  return 0;
}

int Seek(int fd, int64_t pos) {
  return lseek(fd, off_t(pos), SEEK_SET) < 0 ? MapErrno(errno) : 0;
}

int FileSize(int fd, int64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return MapErrno(errno);
  size = st.st_size;
  return 0;
}

int Truncate(int fd, int64_t size) {
  return ftruncate(fd, off_t(size)) != 0 ? MapErrno(errno, true) : 0;
}

int Sync(int fd) { return fsync(fd) != 0 ? MapErrno(errno, true) : 0; }

namespace {

time_t UnpackToTime(uint32_t packed) {
  uint16_t date = uint16_t(packed >> 16), tm = uint16_t(packed & 0xFFFF);
  struct tm t {};
  t.tm_year = (date >> 9) + 80;
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = tm >> 11;
  t.tm_min = (tm >> 5) & 63;
  t.tm_sec = (tm & 31) * 2;
  t.tm_isdst = -1;
  return mktime(&t);
}

uint32_t PackFromTime(time_t when) {
  struct tm t {};
  localtime_r(&when, &t);
  int year = t.tm_year + 1900;
  if (year < 1980) return PackTime(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return PackTime(2107, 12, 31, 23, 59, 58);
  return PackTime(uint16_t(year), uint16_t(t.tm_mon + 1), uint16_t(t.tm_mday),
                  uint16_t(t.tm_hour), uint16_t(t.tm_min), uint16_t(t.tm_sec));
}

}  // namespace

void SetFTime(int fd, uint32_t packed) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = UnpackToTime(packed);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  DosError = futimens(fd, ts) == 0 ? 0 : MapErrno(errno);
}

int SetFAttr(std::string_view dospath, uint8_t attr) {
  std::string host;
  // A member held in memory is writable and keeps no mode.
  if (!HeldHost(dospath).empty()) return 0;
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
  if (std::string held = HeldHost(dospath); !held.empty()) {
    DropHeld(held);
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
  if (!HeldHost(dospath).empty()) return true;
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

void Warn(std::string_view name, std::string_view what) {
  std::string msg = "tulvek: warning: ";
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    msg += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  msg += ": ";
  msg.append(what);
  msg += '\n';
  Write(2, msg.data(), msg.size());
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

static int ChangeDir(std::string_view dospath) {
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  if (::chdir(host.c_str()) != 0) return kPathNotFound;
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

int Read(int fd, char* buf, std::size_t n, std::size_t& got) {
  errno = 0;
  int rc = ReadFd(fd, buf, n, got);
  return rc == 0 ? 0 : NoteFdFailure(fd, errno, rc);
}

int Write(int fd, const char* buf, std::size_t n) {
  errno = 0;
  int rc = WriteFd(fd, buf, n);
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
  int rc = ChangeDir(dospath);
  return rc == 0 ? 0 : NoteFailure(Named(dospath), errno, rc);
}

std::string GetDir() {
  std::vector<char> buf(PATH_MAX);
  if (!getcwd(buf.data(), buf.size())) return ".";
  return buf.data();
}

// --- Directory search --------------------------------------------------------

namespace {

// Matches one part of a name against one part of a mask: "?" one
// character, "*" any run, letters ignoring case.
bool MatchPart(std::string_view m, std::string_view n) {
  std::size_t mi = 0, ni = 0, star = std::string_view::npos, back = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == '?' || Lower(m[mi]) == Lower(n[ni]))) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      back = ni;
    } else if (star != std::string_view::npos) {
      mi = star + 1;
      ni = ++back;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == '*') ++mi;
  return mi == m.size();
}

void SplitExt(std::string_view s, std::string_view& name,
              std::string_view& ext) {
  std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    name = s;
    ext = {};
  } else {
    name = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

bool LessNoCase(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return (unsigned char)x < (unsigned char)y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::set<std::string>& WarnedNames() {
  static std::set<std::string> names;
  return names;
}

// Passes an entry over with a note, once per entry and run.
void PassOver(const std::string& dir, const std::string& name,
              std::string_view why) {
  if (WarnedNames().insert(Join(dir, name)).second)
    Warn(name, std::string(why) + ", passed over");
}

// A name DOS can hold: no control character, none of the characters a DOS
// name never has (so that nothing in it can act as a separator, a wildcard,
// a drive, a redirection or a download counter's bracket), and no blank: a
// list line ends its name at the first blank, so "A.ZIP X" would stand for
// A.ZIP there.
bool PlainDosName(std::string_view n) {
  for (char c : n) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;
    if (std::string_view(" \"*+,/:;<=>?[\\]|").find(c) !=
        std::string_view::npos)
      return false;
  }
  return true;
}

uint8_t AttrOf(const std::string& name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= Directory;
  else
    a |= Archive;
  if (!(st.st_mode & S_IWUSR)) a |= ReadOnly;
  if (!name.empty() && name[0] == '.') a |= Hidden;
  return a;
}

}  // namespace

struct SearchState {
  std::string dir;  // host directory
  std::vector<std::string> names;
  std::size_t next = 0;
  uint8_t attr = 0;
};

bool MatchMask(std::string_view mask, std::string_view name) {
  if (mask == "*.*") return true;
  std::string_view mn, me, nn, ne;
  SplitExt(mask, mn, me);
  SplitExt(name, nn, ne);
  return MatchPart(mn, nn) && MatchPart(me, ne);
}

namespace {

// Offers the next entry still there whose attributes the mask admits.
void Offer(SearchRec& sr) {
  SearchState& s = *sr.state;
  while (s.next < s.names.size()) {
    const std::string& n = s.names[s.next++];
    struct stat st {};
    if (stat(Join(s.dir, n).c_str(), &st) != 0) continue;  // gone meanwhile
    if (keepout::Has(st.st_dev, st.st_ino)) continue;
    // Changed into something else since the first step.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    uint8_t a = AttrOf(n, st);
    if (a & (Hidden | SysFile | Directory) & ~s.attr) continue;
    sr.Attr = a;
    sr.Time = PackFromTime(st.st_mtime);
    sr.Size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(st.st_size);
    sr.Name = n;
    DosError = 0;
    return;
  }
  DosError = kNoMoreFiles;
}

}  // namespace

void FindFirst(std::string_view mask, uint8_t attr, SearchRec& sr) {
  sr.state = std::make_shared<SearchState>();
  SearchState& s = *sr.state;
  s.attr = attr;
  std::size_t cut = mask.find_last_of("\\/");
  std::string_view dirpart, pattern = mask;
  if (cut != std::string_view::npos) {
    dirpart = mask.substr(0, cut + 1);
    pattern = mask.substr(cut + 1);
  } else if (mask.size() >= 2 && mask[1] == ':') {
    dirpart = mask.substr(0, 2);
    pattern = mask.substr(2);
  }
  std::string dir = ".";
  if (!dirpart.empty()) {
    int rc = Resolve(dirpart, dir);
    if (rc != 0 || !IsDir(dir)) {
      DosError = kPathNotFound;
      return;
    }
  }
  s.dir = dir;
  if (pattern.empty()) {
    DosError = kFileNotFound;
    return;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) {
    int err = errno;
    DosError = err == ENOENT ? kPathNotFound : MapErrno(err);
    NoteFailure(dir == "." ? GetDir() : dir, err, DosError);
    return;
  }
  std::vector<std::string> dirs;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!MatchMask(pattern, n)) continue;
    // Directories are offered as such (the walk passes them over); of the
    // rest only regular files, a link to one counting.
    struct stat st {};
    bool there = stat(Join(dir, n).c_str(), &st) == 0;
    // The run's own files are no entries, whatever their names: silently.
    if (there && S_ISREG(st.st_mode) && keepout::Has(st.st_dev, st.st_ino))
      continue;
    if (there && S_ISDIR(st.st_mode)) {
      if (n.size() <= 12) dirs.push_back(n);
      continue;
    }
    if (n.size() > 12) {
      PassOver(dir, n, "name longer than 12 characters");
      continue;
    }
    if (!PlainDosName(n)) {
      PassOver(dir, n, "not a plain DOS name");
      continue;
    }
    if (!there || !S_ISREG(st.st_mode)) {
      PassOver(dir, n, "not a regular file");
      continue;
    }
    s.names.push_back(n);
  }
  closedir(d);
  std::sort(s.names.begin(), s.names.end(), LessNoCase);
  // Two files whose names differ only in letter case are one DOS name: the
  // first in the walk's order stands for it.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    if (kept > 0 && SameName(s.names[kept - 1], s.names[i])) {
      PassOver(dir, s.names[i],
               "differs from " + s.names[kept - 1] + " only in letter case");
      continue;
    }
    s.names[kept++] = s.names[i];
  }
  s.names.resize(kept);
  s.names.insert(s.names.end(), dirs.begin(), dirs.end());
  std::sort(s.names.begin(), s.names.end(), LessNoCase);
  Offer(sr);
  if (DosError == kNoMoreFiles) DosError = kFileNotFound;
}

void FindNext(SearchRec& sr) {
  if (!sr.state) {
    DosError = kNoMoreFiles;
    return;
  }
  Offer(sr);
}

// --- Clock -------------------------------------------------------------------

namespace {
struct timeval Now() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return tv;
}
}  // namespace

void GetTime(uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& sec100) {
  struct timeval tv = Now();
  time_t t = tv.tv_sec;
  struct tm lt {};
  localtime_r(&t, &lt);
  hour = uint16_t(lt.tm_hour);
  min = uint16_t(lt.tm_min);
  sec = uint16_t(lt.tm_sec > 59 ? 59 : lt.tm_sec);
  sec100 = uint16_t(tv.tv_usec / 10000);
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dow) {
  time_t t = Now().tv_sec;
  struct tm lt {};
  localtime_r(&t, &lt);
  year = uint16_t(lt.tm_year + 1900);
  month = uint16_t(lt.tm_mon + 1);
  day = uint16_t(lt.tm_mday);
  dow = uint16_t(lt.tm_wday);
}

uint64_t Milliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

void Delay(unsigned ms) {
  uint64_t end = Milliseconds() + ms;
  // In short steps, so that a stop signal does not wait for the end.
  for (uint64_t now = Milliseconds(); now < end; now = Milliseconds()) {
    uint64_t step = end - now < 20 ? end - now : 20;
    struct timespec ts = {0, long(step) * 1'000'000L};
    nanosleep(&ts, nullptr);
    TakeStop();
  }
}

uint32_t PackTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                  uint16_t min, uint16_t sec) {
  uint32_t date = uint32_t((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  uint32_t time = uint32_t(hour * 2048 + min * 32 + sec / 2) & 0xFFFF;
  return (date << 16) | time;
}

// --- Environment and program -------------------------------------------------

std::string ProgramPath() {
  // Read once a process: the worker and the areas' children, forked, keep
  // the path their parent read.
  static const std::string path = [] {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(buf.data(), std::size_t(n));
  }();
  return path;
}

namespace {

// Where the program lies: beside its DOS directory (the build tree or a
// private copy), or installed as <prefix>/bin/tulvek with the DOS directory
// in <prefix>/libexec/tulvek/.
struct Home {
  std::string dir;     // the program's own directory
  std::string prefix;  // set when installed
};

Home LookForHome() {
  Home h;
  std::string exe = ProgramPath();
  std::size_t s = exe.find_last_of('/');
  h.dir = s == std::string::npos ? "." : exe.substr(0, s);
  struct stat st {};
  if (stat((h.dir + "/COMMAND.COM").c_str(), &st) == 0) return h;
  std::size_t up = h.dir.find_last_of('/');
  std::string prefix = up == std::string::npos ? "." : h.dir.substr(0, up);
  std::string inst = prefix + "/" + TULVEK_DOSDIR_REL;
  if (stat((inst + "/COMMAND.COM").c_str(), &st) == 0) h.prefix = prefix;
  return h;
}

// Looked for once a process, as the program's own path is read once.
const Home& FindHome() {
  static const Home home = LookForHome();
  return home;
}

}  // namespace

std::string DosDirectory() {
  const Home& h = FindHome();
  return h.prefix.empty() ? h.dir : h.prefix + "/" + TULVEK_DOSDIR_REL;
}

std::string ConfigDirectoryOf(std::string_view prefix) {
  // /usr keeps its configuration in /etc, every other prefix in its own etc.
  if (prefix == "/usr") return "/etc/tulvek";
  return std::string(prefix) + "/etc/tulvek";
}

std::string ConfigDirectory() {
  const Home& h = FindHome();
  return h.prefix.empty() ? h.dir : ConfigDirectoryOf(h.prefix);
}

std::string GetEnv(std::string_view name) {
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  const char* v = std::getenv(upper.c_str());
  if (upper != "COMSPEC") return v ? v : "";
  if (v && !IsRelativeDosPath(v)) return v;  // set, possibly to the empty text
  if (v) {
    static bool noted = false;
    if (!noted)
      Warn("COMSPEC",
           "a relative path is not used; the DOS directory's COMMAND.COM runs "
           "instead");
    noted = true;
  }
  return DosDirectory() + "/COMMAND.COM";
}

// --- Terminal, signals and children -----------------------------------------

namespace {

bool g_kbd_active = false;
struct termios g_saved_tio {};
void (*g_break_handler)() = nullptr;

void RawMode() {
  struct termios t = g_saved_tio;
  t.c_lflag &= tcflag_t(~(ICANON | ECHO));
  t.c_lflag |= ISIG;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &t);
}

// The process group of the child that runs now, 0 when none; a stopping
// signal met while it ran; one met outside a child, waiting for a safe
// point.
volatile sig_atomic_t g_child_group = 0;
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_stop_waiting = 0;

// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT: outside a child the stop is noted and
// taken at the next safe point (the break handler writes files, which a signal
// handler must not); while a child runs, the child gets the signal, and the
// break handler follows once it has ended.
void OnStopSignal(int sig) {
  if (g_child_group > 0) {
    g_stop_signal = sig;
    kill(-pid_t(g_child_group), sig);
    return;
  }
  g_stop_waiting = sig;
}

void InstallSigint() {
  for (int sig : kStopSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kStopSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
  // A console that went away (a closed pipe) is a failed write, as on DOS,
  // not a signal that would end the run with the terminal still taken.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void KbdStart() {
  if (!isatty(0) || g_kbd_active) return;
  if (tcgetattr(0, &g_saved_tio) != 0) return;
  g_kbd_active = true;
  RawMode();
}

void KbdRestore() {
  if (g_kbd_active) tcsetattr(0, TCSANOW, &g_saved_tio);
}

void KbdReadAvailable(std::string& buf) {
  TakeStop();
  if (!g_kbd_active) return;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    char b[64];
    ssize_t n = ::read(0, b, sizeof b);
    if (n <= 0) return;
    buf.append(b, std::size_t(n));
  }
}

void OnBreak(void (*handler)()) {
  g_break_handler = handler;
  InstallSigint();
}

void TakeStop() {
  if (g_stop_waiting == 0) return;
  g_stop_waiting = 0;
  if (g_break_handler) g_break_handler();
  Terminate(255);
}

void Terminate(int code) {
  EndWorker();
  KbdRestore();
  _exit(code & 0xFF);
}

namespace {

bool g_overran = false;

// Waits at most `limit` seconds for the child `pid` to end, without taking
// its status (so that its process group cannot be taken by another one
// meanwhile); false when it is still running then.
bool WaitLimited(pid_t pid, int limit) {
  int pfd = int(syscall(SYS_pidfd_open, pid, 0));
  struct timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += limit;
  for (;;) {
    siginfo_t info{};
    int w = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((w == 0 && info.si_pid == pid) || (w < 0 && errno != EINTR)) break;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (deadline.tv_sec - now.tv_sec) * 1000LL +
                     (deadline.tv_nsec - now.tv_nsec) / 1000000;
    if (left <= 0) {
      if (pfd >= 0) ::close(pfd);
      return false;
    }
    if (pfd >= 0) {
      struct pollfd p = {pfd, POLLIN, 0};
      poll(&p, 1, int(left > 1000 ? 1000 : left));
    } else {
      struct timespec ts = {0, 2'000'000};
      nanosleep(&ts, nullptr);
    }
  }
  if (pfd >= 0) ::close(pfd);
  return true;
}

}  // namespace

int ChildLimit() {
#ifdef TULVEK_TEST_HOOKS
  // Test builds only: a test need not wait two minutes.
  if (const char* v = std::getenv("TULVEK_TEST_CHILD_LIMIT"))
    if (int n = std::atoi(v); n > 0) return n;
#endif
  return 120;
}

bool ChildOverran() { return g_overran; }

namespace {

std::string g_failure;

std::string CannotStart(const std::string& what, int err) {
  return "cannot start " + what + ": " + std::strerror(err);
}

// Why a child that was started failed, from its wait status: an overrun,
// death by a signal, a program COMMAND.COM's lookup does not find, and,
// for our own interpreter with our own archiver (`own`), a failure code.
// The code the archiver gives a member it will not write (an encrypted
// one, a link) is no failure: the archive itself is sound.
std::string ChildFailure(int status, bool own, std::string_view cmdtext,
                         const std::string& said) {
  if (g_overran)
    return "archiver ran longer than " + std::to_string(ChildLimit()) +
           " seconds and was ended";
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return "ended by signal " + std::to_string(sig) + " (" + strsignal(sig) +
           ")";
  }
  std::string program;
  if (!FindsProgram(cmdtext, program))
    return "cannot find the archiver " + program;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (!own || code == 0 || code == kMemberNotWritten) return {};
  std::string reason = ReasonIn(said);
  return reason.empty()
             ? "the archiver failed (exit code " + std::to_string(code) + ")"
             : reason;
}

// What was written to the file `fd`, from its start.
std::string ReadAll(int fd) {
  std::string text;
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  return text;
}

}  // namespace

std::vector<std::string> DirNames(std::string_view dospath) {
  std::vector<std::string> names;
  std::string host;
  if (Resolve(dospath, host) != 0) return names;
  if (DIR* d = opendir(host.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

void RemoveOthers(std::string_view dospath,
                  const std::vector<std::string>& keep, std::string_view also) {
  std::string host;
  if (Resolve(dospath, host) != 0) return;
  for (const std::string& n : DirNames(dospath)) {
    if (std::find(keep.begin(), keep.end(), n) != keep.end()) continue;
    if (!also.empty() && SameName(n, also)) continue;
    struct stat st {};
    std::string p = Join(host, n);
    if (lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
  }
}

const std::string& CommandFailure() { return g_failure; }

namespace {

// The interpreter the last command was given, found fit to start: looked
// up once a run (COMSPEC does not change), and again for another one or
// another file area (what may run depends on it).
struct Interpreter {
  std::string program, area, host;
};
Interpreter g_interpreter;

std::string AreaNow() {
  const char* a = std::getenv("TULVEK_AREA");
  return a ? a : "";
}

}  // namespace

void Exec(std::string_view program, std::string_view cmdtext) {
  g_overran = false;
  g_failure.clear();
  ForgetHeld();  // what the command before held in memory
  std::string host;
  const bool held = !program.empty() && !IsRelativeDosPath(program) &&
                    g_interpreter.program == program &&
                    g_interpreter.area == AreaNow();
  if (held) {
    host = g_interpreter.host;
  } else if (Resolve(program, host) != 0 || program.empty()) {
    DosError = kFileNotFound;
    g_failure = CannotStart(host.empty() ? std::string(program) : host, ENOENT);
    return;
  }
  struct stat st {};
  if (!held && stat(host.c_str(), &st) != 0) {
    DosError = kFileNotFound;
    g_failure = CannotStart(host, errno);
    return;
  }
  if (!held && !MayRun(host)) {
    DosError = kFileNotFound;
    g_failure = "cannot start " + host + ": it lies in the file area";
    return;
  }
  if (!held && (S_ISDIR(st.st_mode) || access(host.c_str(), X_OK) != 0)) {
    DosError = kAccessDenied;
    g_failure = CannotStart(host, S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    return;
  }
  if (!held && !IsRelativeDosPath(program))
    g_interpreter = {std::string(program), AreaNow(), host};
  // Our own interpreter and archivers: the worker (platform/worker.h).
  CommandOutcome outcome;
  bool ran = ExecInWorker(host, cmdtext, outcome);
  g_overran = outcome.overran;
  g_failure = outcome.failure;
  TakeStop();  // a stop met while the worker ran
  if (ran) return;
  // Started as a child: only our own interpreter running our own archiver
  // says through its exit code that the command failed.
  const bool own = IsOwnInterpreter(host) && !outcome.declined;
  std::string arg(cmdtext);
  char* argv[] = {host.data(), arg.data(), nullptr};

  // Hand the terminal to the child while it runs. The stopping signals wait
  // until the child's group is known, so that none is lost.
  KbdRestore();
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &saved);

  // The child runs in a process group of its own, so that it can be ended
  // with everything it started; a Ctrl-C at the terminal reaches this
  // program, which passes it on.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def, none;
  sigemptyset(&def);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
    sigaddset(&def, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETPGROUP);
  // Our own programs' messages are kept back: the reason of a failure is
  // carried into the run's own note.
  int said = own ? memfd_create("tulvek-messages", MFD_CLOEXEC) : -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (said >= 0) posix_spawn_file_actions_adddup2(&fa, said, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, host.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    g_child_group = pid;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (!WaitLimited(pid, ChildLimit())) g_overran = true;
    // An overrunning child is ended; whatever a child started and left
    // behind goes with it.
    kill(-pid, SIGKILL);
    // No signal is passed on to the group once the child is reaped and its
    // number free again.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    g_child_group = 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    DosError = 0;
    std::string text = ReadAll(said);
    PassNotes(text);
    g_failure = ChildFailure(status, own, cmdtext, text);
  } else {
    if (rc == ENOENT)
      DosError = kFileNotFound;
    else if (rc == ENOMEM || rc == EAGAIN)
      DosError = kNotEnoughMemory;
    else
      DosError = kAccessDenied;
    g_failure = CannotStart(host, rc);
  }
  if (said >= 0) ::close(said);

  if (g_kbd_active) RawMode();
  int stop = g_stop_signal;
  g_stop_signal = 0;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (stop != 0) {
    if (g_break_handler) g_break_handler();
    Terminate(255);
  }
  TakeStop();  // one that came while the child was reaped
}

// --- Console -----------------------------------------------------------------

namespace {

bool Utf8Terminal(int fd) {
  if (!isatty(fd)) return false;
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* v : vars) {
    const char* val = std::getenv(v);
    if (val && *val) {
      std::string s = val;
      for (char& c : s) c = Lower(c);
      return s.find("utf-8") != std::string::npos ||
             s.find("utf8") != std::string::npos;
    }
  }
  return false;
}

const std::vector<std::string>& HighGlyphs() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t(128);
    iconv_t cd = iconv_open("UTF-8", "CP437");
    for (int i = 0; i < 128; ++i) {
      char in = char(0x80 + i);
      char out[8];
      char* ip = &in;
      char* op = out;
      std::size_t il = 1, ol = sizeof out;
      if (cd != iconv_t(-1) && iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1))
        t[std::size_t(i)].assign(out, std::size_t(op - out));
      else
        t[std::size_t(i)] = "?";
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    return t;
  }();
  return table;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string r;
  r.reserve(bytes.size());
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80)
      r += c;
    else
      r += HighGlyphs()[u - 0x80];
  }
  return r;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

int ConsoleWrite(int fd, const char* data, std::size_t n) {
  static const bool utf8[3] = {false, Utf8Terminal(1), Utf8Terminal(2)};
  if (fd >= 1 && fd <= 2 && utf8[fd]) {
    std::string s = Cp437ToUtf8(std::string_view(data, n));
    return Write(fd, s.data(), s.size());
  }
  return Write(fd, data, n);
}

}  // namespace dos
