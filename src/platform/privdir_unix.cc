// Private directories under /tmp (platform/privdir.h), and the removal of
// those that killed runs left. The removal runs in a signal handler too, so
// it makes only calls that a handler may make: no allocation, no stdio.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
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
#include "platform/testpoint.h"

namespace dos {
namespace {

// The lock file inside each directory.
constexpr char kLockName[] = "LOCK";
// The tools write a level or two deep; nothing deeper is ours.
constexpr int kDepth = 4;
// A directory is made, and taken apart, under a hidden name beside its
// place that holds the number of the process at work on it:
// .tulvek-PID-XXXXXX. So a directory under its own name always holds its
// lock, and one under such a name whose process has gone was left by a
// process killed while it made or removed it.
constexpr char kAsidePrefix[] = ".tulvek-";
constexpr std::size_t kRandom = 6;  // the letters and digits mkdtemp makes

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
  // A test keeps its directories apart from other runs'.
  if (std::string v = TestKnob(Knob::TmpDir); !v.empty()) return v;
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

// Appends `text` to `buf` (of `size`) at `at`; false when it does not fit.
bool Put(char* buf, std::size_t size, std::size_t& at, const char* text) {
  for (; *text; ++text) {
    if (at + 1 >= size) return false;
    buf[at++] = *text;
  }
  buf[at] = '\0';
  return true;
}

// The hidden name beside `path` (a directory of ours, its name ending in
// the random letters) that this process takes it apart under, into `buf`.
bool AsideName(const char* path, char* buf, std::size_t size) {
  const char* slash = std::strrchr(path, '/');
  std::size_t len = std::strlen(path);
  if (!slash || len < kRandom || std::size_t(path + len - slash) <= kRandom)
    return false;
  std::size_t at = std::size_t(slash - path) + 1;
  if (at >= size) return false;
  std::memcpy(buf, path, at);
  buf[at] = '\0';
  char digits[16];
  std::size_t n = 0;
  for (auto pid = static_cast<unsigned long>(getpid()); n == 0 || pid > 0;
       pid /= 10)
    digits[n++] = char('0' + pid % 10);
  char pidtext[17];
  for (std::size_t i = 0; i < n; ++i) pidtext[i] = digits[n - 1 - i];
  pidtext[n] = '\0';
  return Put(buf, size, at, kAsidePrefix) && Put(buf, size, at, pidtext) &&
         Put(buf, size, at, "-") && Put(buf, size, at, path + len - kRandom);
}

void Release(Entry& e) {
  RemoveLockedPrivateDir(e.path, e.lock);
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

// The stop signals blocked while the registry changes.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : kStopSignals) sigaddset(&s, sig);
    sigprocmask(SIG_BLOCK, &s, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// The lock file made and locked in the new directory `dfd`: 0 or errno.
int TakeLock(int dfd, int& lock) {
  lock = openat(dfd, kLockName,
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return errno;
  if (flock(lock, LOCK_EX) != 0) {
    int err = errno;
    close(lock);
    lock = -1;
    return err;
  }
  return 0;
}

bool Random(std::string_view n) {
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Puts the directory `from` in the place of `to` unless `to` exists.
int RenameNew(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without the flag: a plain rename replaces only an empty
  // directory, which is looked for first.
  struct stat st {};
  if (lstat(to, &st) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

// Whether a name is one a directory is made or taken apart under, and the
// process at work on it then: .tulvek-PID-XXXXXX.
bool ReadAside(std::string_view n, pid_t& pid) {
  constexpr std::string_view kPrefix = kAsidePrefix;
  if (n.size() < kPrefix.size() + 2 + kRandom ||
      n.substr(0, kPrefix.size()) != kPrefix ||
      n[n.size() - kRandom - 1] != '-' || !Random(n.substr(n.size() - kRandom)))
    return false;
  std::string_view digits =
      n.substr(kPrefix.size(), n.size() - kPrefix.size() - kRandom - 1);
  if (digits.size() > 9) return false;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pid = pid_t(value);
  return pid > 0;
}

// Whether a name is one a private directory is made under:
// tulvek-KIND-XXXXXX, KIND in small letters, the X letters or digits as
// mkdtemp makes them.
bool PrivateName(std::string_view n) {
  constexpr std::string_view kPrefix = "tulvek-";
  if (n.size() < kPrefix.size() + 2 + kRandom ||
      n.substr(0, kPrefix.size()) != kPrefix ||
      n[n.size() - kRandom - 1] != '-')
    return false;
  std::string_view kind =
      n.substr(kPrefix.size(), n.size() - kPrefix.size() - kRandom - 1);
  for (char c : kind)
    if (c < 'a' || c > 'z') return false;
  return Random(n.substr(n.size() - kRandom));
}

// Whether the process that an aside name tells has gone, leaving the
// directory for good (a number taken again by another process keeps it
// until that one has gone too).
bool Gone(pid_t pid) {
  return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

int MakeLockedPrivateDir(std::string_view kind, std::string& path, int& lock) {
  lock = -1;
  const std::string base = Base();
  std::string aside =
      base + "/" + kAsidePrefix + std::to_string(getpid()) + "-XXXXXX";
  std::string final = base + "/tulvek-" + std::string(kind) + "-";
  if (final.size() + kRandom >= PATH_MAX || aside.size() >= PATH_MAX)
    return ENAMETOOLONG;
  if (!mkdtemp(aside.data())) return errno;
  // Test builds: a process killed with its directory made, not yet locked.
  TestFault("privdir.made");
  int dfd =
      open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int rc = dfd < 0 ? errno : TakeLock(dfd, lock);
  if (dfd >= 0) close(dfd);
  // Into place under a name of its own, its random part from the aside
  // name's; another made meanwhile under that name gives a new one.
  final += aside.substr(aside.size() - kRandom);
  for (int tries = 0; rc == 0; ++tries) {
    rc = RenameNew(aside.c_str(), final.c_str());
    if (rc != EEXIST || tries == 16) break;
    std::string other = base + "/tulvek-" + std::string(kind) + "-XXXXXX";
    if (!mkdtemp(other.data())) {
      rc = errno;
      break;
    }
    rmdir(other.c_str());  // only its name was wanted
    final = other;
    rc = 0;
  }
  if (rc != 0) {
    RemoveTree(aside.c_str());
    if (lock >= 0) close(lock);
    lock = -1;
    return rc;
  }
  path = final;
  return 0;
}

void RemoveLockedPrivateDir(const char* path, int lock) {
  char aside[PATH_MAX];
  // Under its aside name, lock taken, it is never taken for a left one: a
  // kill now leaves what the next run removes.
  if (AsideName(path, aside, sizeof aside) && RenameNew(path, aside) == 0) {
    TestFault("privdir.aside");
    RemoveTree(aside);
  } else {
    RemoveTree(path);
  }
  if (lock >= 0) close(lock);  // kept until the directory has gone
}

int MakePrivateDir(std::string_view kind, std::string& path) {
  SignalsBlocked blocked;
  Entry* slot = nullptr;
  for (Entry& e : g_dirs)
    if (e.path[0] == '\0') slot = &e;
  if (!slot) return EMFILE;
  std::string made;
  int lock = -1;
  if (int rc = MakeLockedPrivateDir(kind, made, lock); rc != 0) return rc;
  if (made.size() >= sizeof slot->path) {
    RemoveLockedPrivateDir(made.c_str(), lock);
    return ENAMETOOLONG;
  }
  std::memcpy(slot->path, made.c_str(), made.size() + 1);
  slot->lock = lock;
  slot->tool = 0;
  if (g_live++ == 0) Guard();
  path = made;
  return 0;
}

void PrivateDirTool(const std::string& path, pid_t tool) {
  SignalsBlocked blocked;
  for (Entry& e : g_dirs)
    if (e.path[0] != '\0' && path == e.path) e.tool = tool;
}

void RemovePrivateDir(const std::string& path) {
  SignalsBlocked blocked;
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
    struct stat st {
    }, opened{};
    pid_t maker = 0;
    const bool aside = ReadAside(name, maker);
    if ((!aside && !PrivateName(name)) ||
        fstatat(bfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != me)
      continue;
    int dfd =
        openat(bfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) continue;
    if (aside) {
      // Made or taken apart by a process that has gone: no lock to look at.
      if (fstat(dfd, &opened) == 0 && opened.st_dev == st.st_dev &&
          opened.st_ino == st.st_ino && opened.st_uid == me && Gone(maker)) {
        Empty(dfd, kDepth);
        unlinkat(bfd, name, AT_REMOVEDIR);
      }
      close(dfd);
      continue;
    }
    // The lock of a directory whose maker still lives is taken: it stays.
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
