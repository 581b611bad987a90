// Private directories under /tmp (platform/privdir.h), and the removal of
// those that killed runs left. The removal runs in a signal handler too, so
// it makes only calls that a handler may make: no allocation, no stdio.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/dos.h"
#include "platform/privdir.h"
#include "platform/stops_unix.h"

namespace dos {
namespace {

// The lock file inside each directory, and the name it is made under: it
// takes its own name only once it is locked, so that no later run ever
// takes a lock that is just being made.
constexpr char kLockName[] = "LOCK";
constexpr char kNewLockName[] = "LOCK.new";
// The tools write a level or two deep; nothing deeper is ours.
constexpr int kDepth = 4;

struct Entry {
  char path[PATH_MAX];  // empty: a free slot
  int lock;
  pid_t tool;
};
constexpr std::size_t kMaxDirs = 4;
Entry g_dirs[kMaxDirs];
std::size_t g_live = 0;
struct sigaction g_old[std::size(kStopSignals)];
bool g_guarded[std::size(kStopSignals)];

std::string Base() {
#ifdef TULVEK_TEST_HOOKS
  // Test builds only: a test keeps its directories apart from other runs'.
  if (const char* v = std::getenv("TULVEK_TEST_TMPDIR"); v && *v) return v;
#endif
  return "/tmp";
}

// Removes what the directory open as `dfd` holds: a link or a file is
// unlinked itself, a directory emptied in turn (opened without following a
// link) and removed. Reads again from the start after a removal, as a
// listing that changes under it may skip entries.
void Empty(int dfd, int depth) {
  alignas(struct dirent64) char buf[4096];
  for (bool again = true; again;) {
    again = false;
    if (lseek(dfd, 0, SEEK_SET) < 0) return;
    for (;;) {
      ssize_t n = getdents64(dfd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        auto* e = reinterpret_cast<struct dirent64*>(buf + off);
        off += e->d_reclen;
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
          continue;
        if (unlinkat(dfd, name, 0) == 0) {
          again = true;
          continue;
        }
        if (errno != EISDIR || depth == 0) continue;
        int sub =
            openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        Empty(sub, depth - 1);
        close(sub);
        if (unlinkat(dfd, name, AT_REMOVEDIR) == 0) again = true;
      }
    }
  }
}

void RemoveTree(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  Empty(fd, kDepth);
  close(fd);
  rmdir(path);
}

void Release(Entry& e) {
  RemoveTree(e.path);
  if (e.lock >= 0) close(e.lock);  // held until the directory has gone
  e.path[0] = '\0';
  e.lock = -1;
  e.tool = 0;
  --g_live;
}

// A stop signal while a directory lives: its tool ended, the directory
// removed, then the signal takes the course it had before.
void OnStop(int sig) {
  for (Entry& e : g_dirs) {
    if (e.path[0] == '\0') continue;
    if (e.tool > 0) {
      kill(e.tool, SIGKILL);
      while (waitpid(e.tool, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    Release(e);
  }
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (!g_guarded[i]) continue;
    sigaction(kStopSignals[i], &g_old[i], nullptr);
    g_guarded[i] = false;
  }
  raise(sig);  // taken once this handler returns
}

void Guard() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction sa {};
    if (sigaction(kStopSignals[i], nullptr, &g_old[i]) != 0 ||
        g_old[i].sa_handler == SIG_IGN)
      continue;  // a signal ignored stops nothing
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (int other : kStopSignals) sigaddset(&sa.sa_mask, other);
    g_guarded[i] = sigaction(kStopSignals[i], &sa, nullptr) == 0;
  }
}

void Unguard() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (g_guarded[i]) sigaction(kStopSignals[i], &g_old[i], nullptr);
    g_guarded[i] = false;
  }
}

// The stop signals held off while the registry changes.
class Held {
 public:
  Held() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : kStopSignals) sigaddset(&s, sig);
    sigprocmask(SIG_BLOCK, &s, &saved_);
  }
  ~Held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  sigset_t saved_;
};

// The lock file made and locked in the new directory `dfd`: 0 or errno.
int TakeNewLock(int dfd, int& lock) {
  lock = openat(dfd, kNewLockName,
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return errno;
  if (flock(lock, LOCK_EX) != 0 ||
      renameat(dfd, kNewLockName, dfd, kLockName) != 0) {
    int err = errno;
    close(lock);
    lock = -1;
    return err;
  }
  return 0;
}

// Whether a name is one a private directory is made under:
// tulvek-KIND-XXXXXX, KIND in small letters, the X letters or digits as
// mkdtemp makes them.
bool PrivateName(std::string_view n) {
  constexpr std::string_view kPrefix = "tulvek-";
  constexpr std::size_t kRandom = 6;
  if (n.size() < kPrefix.size() + 2 + kRandom ||
      n.substr(0, kPrefix.size()) != kPrefix ||
      n[n.size() - kRandom - 1] != '-')
    return false;
  std::string_view kind =
      n.substr(kPrefix.size(), n.size() - kPrefix.size() - kRandom - 1);
  for (char c : kind)
    if (c < 'a' || c > 'z') return false;
  for (char c : n.substr(n.size() - kRandom))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

int MakePrivateDir(std::string_view kind, std::string& path) {
  Held held;
  Entry* slot = nullptr;
  for (Entry& e : g_dirs)
    if (e.path[0] == '\0') slot = &e;
  if (!slot) return EMFILE;
  std::string tmpl = Base() + "/tulvek-" + std::string(kind) + "-XXXXXX";
  if (tmpl.size() >= sizeof slot->path) return ENAMETOOLONG;
  if (!mkdtemp(tmpl.data())) return errno;
  int dfd = open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int lock = -1;
  int rc = dfd < 0 ? errno : TakeNewLock(dfd, lock);
  if (dfd >= 0) close(dfd);
  if (rc != 0) {
    RemoveTree(tmpl.c_str());
    return rc;
  }
  std::memcpy(slot->path, tmpl.c_str(), tmpl.size() + 1);
  slot->lock = lock;
  slot->tool = 0;
  if (g_live++ == 0) Guard();
  path = tmpl;
  return 0;
}

void PrivateDirTool(const std::string& path, pid_t tool) {
  Held held;
  for (Entry& e : g_dirs)
    if (e.path[0] != '\0' && path == e.path) e.tool = tool;
}

void RemovePrivateDir(const std::string& path) {
  Held held;
  for (Entry& e : g_dirs) {
    if (e.path[0] == '\0' || path != e.path) continue;
    Release(e);
    if (g_live == 0) Unguard();
  }
}

void RemoveLeftPrivateDirs() {
  std::string base = Base();
  int bfd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (bfd < 0) return;
  int lfd = dup(bfd);
  DIR* d = lfd < 0 ? nullptr : fdopendir(lfd);
  if (!d) {
    if (lfd >= 0) close(lfd);
    close(bfd);
    return;
  }
  const uid_t me = geteuid();
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (!PrivateName(name)) continue;
    struct stat st {
    }, opened{};
    if (fstatat(bfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != me)
      continue;
    int dfd =
        openat(bfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) continue;
    // The lock of a directory whose maker still lives is held: it stays.
    int lock = -1;
    if (fstat(dfd, &opened) == 0 && opened.st_dev == st.st_dev &&
        opened.st_ino == st.st_ino && opened.st_uid == me)
      lock =
          openat(dfd, kLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat lst {};
    if (lock >= 0 && fstat(lock, &lst) == 0 && S_ISREG(lst.st_mode) &&
        flock(lock, LOCK_EX | LOCK_NB) == 0) {
      Empty(dfd, kDepth);
      unlinkat(bfd, name, AT_REMOVEDIR);
    }
    if (lock >= 0) close(lock);
    close(dfd);
  }
  closedir(d);
  close(bfd);
}

}  // namespace dos
