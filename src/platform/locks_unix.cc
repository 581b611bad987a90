// The advisory locks that keep two runs off one list: the directory the
// list path names, and for a list that is a link, its target's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/links.h"

namespace dos {

namespace {

int g_dir_lock = -1;
int g_target_lock = -1;  // the directory of a linked list's target

bool SameDir(int fd, const struct stat& dir) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == dir.st_dev &&
         st.st_ino == dir.st_ino;
}

}  // namespace

bool Locked(const struct stat& dir) {
  if (g_dir_lock < 0 && g_target_lock < 0) return true;
  return SameDir(g_dir_lock, dir) || SameDir(g_target_lock, dir);
}

bool LockedListDir(const struct stat& dir) {
  return g_dir_lock >= 0 && SameDir(g_dir_lock, dir);
}

namespace {

// Takes the lock of the directory `p` reached into `slot`: 0, or 5 when
// another run holds it. A directory that cannot be opened is not locked.
int LockDir(const links::Place& p, int& slot) {
  int h = ::openat(p.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (h < 0) return 0;
  if (flock(h, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(h);
    return err == EWOULDBLOCK ? kAccessDenied : 0;
  }
  if (slot >= 0) ::close(slot);
  slot = h;
  return 0;
}

}  // namespace

int LockDirOf(std::string_view dospath) {
  std::string host;
  // A directory missing on the way is not locked: what needs it fails later.
  (void)Resolve(dospath, host);
  // The directory the path names (where FILES.BAK lies) ...
  links::Place named;
  int rc = links::Reach(host, links::Last::Keep, named);
  if (named.refused) return rc;
  if (rc == 0) {
    if (int lk = LockDir(named, g_dir_lock); lk != 0) return lk;
  }
  // ... and, for a list that is a link, the directory of its target, where
  // it is written and its leftovers cleaned.
  links::Place target;
  rc = links::Reach(host, links::Last::Follow, target);
  if (target.refused) return rc;
  if (rc != 0) return 0;
  struct stat st {};
  if (fstat(target.dir, &st) != 0 || SameDir(g_dir_lock, st)) return 0;
  return LockDir(target, g_target_lock);
}

}  // namespace dos
