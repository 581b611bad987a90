// The run's own directory (T) and its lock: made complete beside its place
// and renamed into it, and moved aside again before it is taken apart, so
// that another run never sees it without its lock taken. A T without a taken
// lock is then always one that a run which has ended left, and is removed
// here (RemoveLeftDir). Where no T can
// stand in WORKPATH (an upload named T there), the run makes one in a
// private directory of its own under /tmp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/privdir.h"
#include "platform/testpoint.h"

namespace dos {
namespace {

int g_lock = -1;          // the lock file inside the run's directory
std::string g_lock_name;  // its name there
// The directory as made: its absolute host path and its identity.
std::string g_made;
dev_t g_made_dev = 0;
ino_t g_made_ino = 0;

// The run's private directory, when it has one, and its maker: a forked
// helper that ends never takes it with it.
char g_private[PATH_MAX];
int g_private_lock = -1;
pid_t g_private_maker = 0;

// The host path without a trailing separator, and its directory.
int HostAndParent(std::string_view dospath, std::string& host,
                  std::string& parent) {
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::size_t s = host.find_last_of('/');
  parent = s == std::string::npos ? "." : s == 0 ? "/" : host.substr(0, s);
  return 0;
}

// A fresh empty directory beside the run's directory, under a name no
// other run takes ("TVK" and six letters or digits, a plain DOS name, so
// that the walk of an area holding it passes it over in silence).
bool MakeAside(const std::string& parent, std::string& aside) {
  aside = parent + "/TVKXXXXXX";
  return mkdtemp(aside.data()) != nullptr;
}

int DirFailure(int err) {
  return err == ENOENT ? kPathNotFound : MapErrno(err);
}

// Puts `from` in the place of `to` unless `to` exists.
bool RenameNew(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return true;
  // A file system without the flag: a plain rename never replaces a
  // directory that holds anything, and an empty one is a left T anyway.
  return errno == EINVAL && rename(from.c_str(), to.c_str()) == 0;
}

int MakeLocked(std::string_view dospath, std::string_view lockname) {
  std::string host, parent, aside;
  if (int rc = HostAndParent(dospath, host, parent); rc != 0) return rc;
  struct stat st {};
  if (lstat(host.c_str(), &st) == 0) return kAccessDenied;
  if (!MakeAside(parent, aside)) return DirFailure(errno);
  // The mode a plain mkdir gives.
  mode_t mask = umask(0);
  umask(mask);
  std::string lock = aside + "/" + std::string(lockname);
  int h = -1;
  int err = chmod(aside.c_str(), 0777 & ~mask) == 0 ? 0 : errno;
  if (err == 0) {
    h = open(lock.c_str(),
             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
             0666);
    if (h < 0 || flock(h, LOCK_EX | LOCK_NB) != 0) err = errno;
  }
  struct stat made {};
  if (err == 0 && stat(aside.c_str(), &made) != 0) err = errno;
  // Test builds: a run paused with its directory made but not yet in place.
  if (err == 0) TestPoint("rundir.aside");
  if (err == 0 && !RenameNew(aside, host)) err = errno;
  if (err != 0) {
    unlink(lock.c_str());
    if (h >= 0) close(h);
    rmdir(aside.c_str());
    return err == ENOTEMPTY ? kAccessDenied : DirFailure(err);
  }
  if (g_lock >= 0) close(g_lock);
  g_lock = h;
  g_lock_name = std::string(lockname);
  g_made = host[0] == '/' ? host : GetDir() + "/" + host;
  g_made_dev = made.st_dev;
  g_made_ino = made.st_ino;
  return 0;
}

}  // namespace

int MakeLockedDir(std::string_view dospath, std::string_view lockname) {
  errno = 0;
  int rc = MakeLocked(dospath, lockname);
  if (rc == 0) return 0;
  // A directory already in the way is said as mkdir says it.
  int err = errno != 0 ? errno : EEXIST;
  std::string host = HostPath(dospath);
  if (!host.empty() && host[0] != '/') host = GetDir() + "/" + host;
  return NoteFailure(host, err, rc);
}

int RemoveLockedDir(std::string_view dospath) {
  std::string host, parent, aside;
  if (int rc = HostAndParent(dospath, host, parent); rc != 0) return rc;
  if (g_lock < 0) return RmDir(dospath);
  int h = g_lock;
  g_lock = -1;
  g_made.clear();
  const bool made = MakeAside(parent, aside);
  if (!made || rename(host.c_str(), aside.c_str()) != 0) {
    if (made) rmdir(aside.c_str());
    unlink((host + "/" + g_lock_name).c_str());
    close(h);
    return RmDir(dospath);
  }
  unlink((aside + "/" + g_lock_name).c_str());
  close(h);
  if (rmdir(aside.c_str()) == 0) return 0;
  // Something else is in it: back in its place, as a failed removal
  // leaves it.
  int err = errno;
  RenameNew(aside, host);
  return DirFailure(err);
}

int CheckLockedDir() {
  if (g_made.empty()) return 0;
  struct stat st {};
  if (lstat(g_made.c_str(), &st) != 0)
    return NoteFailure(g_made, errno, kPathNotFound);
  if (S_ISLNK(st.st_mode)) return NoteFailure(g_made, ELOOP, kPathNotFound);
  if (st.st_dev == g_made_dev && st.st_ino == g_made_ino) return 0;
  SetLastFailure({g_made, "not the directory this run made", kPathNotFound});
  return kPathNotFound;
}

bool NoDirectoryAt(std::string_view dospath) {
  std::string host, parent;
  if (HostAndParent(dospath, host, parent) != 0) return false;
  struct stat st {};
  return lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int MakeRunPrivateDir(std::string& dospath) {
  std::string path;
  int lock = -1;
  if (int err = MakeLockedPrivateDir("work", path, lock); err != 0)
    return NoteFailure(path.empty() ? "/tmp" : path, err, MapErrno(err));
  if (path.size() >= sizeof g_private) {
    RemoveLockedPrivateDir(path.c_str(), lock);
    return NoteFailure(path, ENAMETOOLONG, kPathNotFound);
  }
  RemoveRunPrivateDir();
  std::memcpy(g_private, path.c_str(), path.size() + 1);
  g_private_lock = lock;
  g_private_maker = getpid();
  dospath = path + "/";
  return 0;
}

void RemoveRunPrivateDir() {
  if (g_private[0] == '\0' || g_private_maker != getpid()) return;
  RemoveLockedPrivateDir(g_private, g_private_lock);
  g_private[0] = '\0';
  g_private_lock = -1;
}

int RemoveLeftDir(std::string_view dospath, std::string_view lockname,
                  bool (*allowed)(std::string_view name)) {
  std::string host;
  if (Resolve(dospath, host) != 0) return kAccessDenied;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return kAccessDenied;
  std::string lock = host + "/" + std::string(lockname);
  // No lock file: a run killed before it made one (or one of an older
  // program); a live run's directory always has its lock.
  int h = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (h < 0 && errno != ENOENT) return kAccessDenied;
  if (h >= 0 && (fstat(h, &st) != 0 || !S_ISREG(st.st_mode) ||
                 flock(h, LOCK_EX | LOCK_NB) != 0)) {
    ::close(h);
    return kAccessDenied;  // a run still holds it
  }
  std::vector<std::string> names;
  bool only = true;
  if (DIR* d = opendir(host.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || n == lockname) continue;
      struct stat est {};
      if (lstat((host + "/" + n).c_str(), &est) != 0 || !S_ISREG(est.st_mode) ||
          !allowed(n)) {
        only = false;
        break;
      }
      names.push_back(n);
    }
    closedir(d);
  } else {
    only = false;
  }
  int rc = kAccessDenied;
  if (only) {
    for (const auto& n : names) ::unlink((host + "/" + n).c_str());
    ::unlink(lock.c_str());
    rc = ::rmdir(host.c_str()) == 0 ? 0 : kAccessDenied;
  }
  if (h >= 0) ::close(h);
  return rc;
}

}  // namespace dos
