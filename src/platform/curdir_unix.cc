// The current directory: kept by the platform as it changes it, and the
// directories a run changes into again and again (the file area and its T,
// once for every archive) kept open, so that a change back into one is one
// look at its path and an fchdir, not a walk of the path's components.
//
// A directory kept open is entered only while its path still leads to it: the
// path is looked at without following a link at its end, and the directory
// found must be the one kept open. A link put in its place is not followed into
// another directory (the change fails); a directory renamed away or removed
// meanwhile is looked up again as the first time, which fails as it always
// did.
//
// Only the process that changes directories through ChDir keeps them. A
// forked helper forgets them and asks the host every time. The worker,
// which shares the run's current directory and changes into none, forgets
// them too and takes the directory's name from the command the run sends
// (TakeCurrentDirName). An area's child takes them up again once it stands
// in its area.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

namespace {

struct OpenDir {
  std::string text;  // the DOS path as ChDir was given it
  std::string base;  // the current directory then; "" for an absolute path
  std::string host;  // what the path resolved to (relative to `base`)
  std::string path;  // the directory's own path, as the host names it
  int fd = -1;       // the directory, opened without following a link
  dev_t dev = 0;
  ino_t ino = 0;
};

constexpr std::size_t kMaxOpen = 8;
std::vector<OpenDir> g_open;
std::string g_cwd;  // the current directory, when `g_known`
bool g_known = false;
// Its device and inode, when `g_id_known`: from the look that entered it.
uint64_t g_dev = 0, g_ino = 0;
bool g_id_known = false;
bool g_keep = true;  // this process keeps them
// In the worker, which shares the program's current directory: the name the
// program knows it by, given with the command at hand.
std::string g_given;
bool g_given_known = false;

void Forget() {
  for (OpenDir& h : g_open) ::close(h.fd);
  g_open.clear();
  g_known = false;
  g_id_known = false;
}

const bool g_at_fork = pthread_atfork(nullptr, nullptr, KeepNoCurrentDir) == 0;

// The current directory as the host has it.
bool AskHost(std::string& cwd) {
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return false;
  cwd = buf.data();
  return true;
}

// Keeps the current directory open, just entered through `text` (resolved to
// `host`) from `before`.
void KeepOpen(std::string_view text, const std::string& host,
              const std::string& before, bool before_known) {
  const bool relative = host.empty() || host[0] != '/';
  if (relative && !before_known) return;
  std::string base = relative ? before : std::string();
  for (auto it = g_open.begin(); it != g_open.end(); ++it) {
    if (it->text == text && it->base == base) {
      ::close(it->fd);
      g_open.erase(it);
      break;
    }
  }
  if (g_open.size() >= kMaxOpen) {
    ::close(g_open.front().fd);
    g_open.erase(g_open.begin());
  }
  int fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  g_open.push_back({std::string(text), std::move(base), host, g_cwd, fd,
                    st.st_dev, st.st_ino});
  g_dev = st.st_dev;
  g_ino = st.st_ino;
  g_id_known = true;
}

}  // namespace

void KeepNoCurrentDir() {
  Forget();
  g_keep = false;
}

void KeepCurrentDir() {
  (void)g_at_fork;
  DirChanged();
  Forget();
  g_keep = true;
}

int ChangeCurrentDir(std::string_view dospath) {
  // What was looked up relative to the current directory is looked up anew.
  DirChanged();
  g_given_known = false;
  if (g_keep && g_known) {
    for (const OpenDir& h : g_open) {
      if (h.text != dospath || (!h.base.empty() && h.base != g_cwd)) continue;
      struct stat st {};
      if (fstatat(AT_FDCWD, h.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        break;  // gone: looked up again, as the first time
      // A link put in the place of the directory is never followed: it is
      // no way into another directory, only into the one kept open.
      if (S_ISLNK(st.st_mode) && (stat(h.host.c_str(), &st) != 0 ||
                                  st.st_dev != h.dev || st.st_ino != h.ino)) {
        errno = ELOOP;
        return kPathNotFound;
      }
      if (st.st_dev == h.dev && st.st_ino == h.ino) {
        if (fchdir(h.fd) != 0) break;
        g_cwd = h.path;
        g_dev = h.dev;
        g_ino = h.ino;
        g_id_known = true;
        return 0;
      }
      break;  // another directory there now
    }
  }
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  if (::chdir(host.c_str()) != 0) return kPathNotFound;
  g_id_known = false;
  const std::string before = g_cwd;
  const bool before_known = g_known;
  g_known = g_keep && AskHost(g_cwd);
  if (g_known) KeepOpen(dospath, host, before, before_known);
  return 0;
}

bool CurrentDirId(uint64_t& dev, uint64_t& ino) {
  if (!g_keep || !g_id_known) return false;
  dev = g_dev;
  ino = g_ino;
  return true;
}

bool KnownCurrentDir(std::string& dir) {
  if (!g_keep || !g_known) return false;
  dir = g_cwd;
  return true;
}

void TakeCurrentDirName(std::string_view dir) {
  g_given.assign(dir);
  g_given_known = !dir.empty();
}

std::string GetDir() {
  if (g_keep && g_known) return g_cwd;
  if (!g_keep && g_given_known) return g_given;
  std::string cwd;
  if (!AskHost(cwd)) return ".";
  if (g_keep) {
    g_cwd = cwd;
    g_known = true;
  }
  return cwd;
}

}  // namespace dos
