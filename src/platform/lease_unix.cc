// Kernel leases on the list, and the exchange that puts a new list in
// place (see lease.h).
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/lease.h"
#include "platform/testpoint.h"

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif
#ifndef F2FS_SUPER_MAGIC
#define F2FS_SUPER_MAGIC 0xF2F52010
#endif

namespace dos::lease {

namespace {

std::atomic<bool> g_break{false};
std::atomic<uint64_t> g_break_at{0};
uint64_t g_granted_at = 0;
bool g_installed = false;

uint64_t Now() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

// The lease signal: a writer waits on the lease. Only noted; the holder
// lets go as soon as its step under the lease is done.
void OnLeaseSignal(int) {
  int saved = errno;
  uint64_t now = Now();
  if (!g_break.exchange(true)) g_break_at.store(now == 0 ? 1 : now);
  errno = saved;
}

Outcome Take(int fd, int type) {
  InstallHandler();
  // Test builds only: a user who may not lease the list.
  if (!TestKnob(Knob::NoLease).empty()) return Outcome::NoLease;
  if (!Trusted(fd)) return Outcome::Untrusted;
  // Cleared first: a signal for this lease comes only after its grant.
  g_break.store(false);
  g_break_at.store(0);
  if (fcntl(fd, F_SETLEASE, type) == 0) {
    g_granted_at = Now();
    return Outcome::Granted;
  }
  // EAGAIN: open for writing elsewhere (for a write lease, open at all);
  // EBUSY is the same for a write lease on older kernels.
  if (errno == EAGAIN || errno == EBUSY) return Outcome::WriterOpen;
  return Outcome::NoLease;  // EACCES, EPERM, EINVAL, ENOLCK
}

int64_t Nanos(const struct timespec& t) {
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

void InstallHandler() {
  if (g_installed) return;
  struct sigaction sa {};
  sa.sa_handler = OnLeaseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGIO, &sa, nullptr) == 0) g_installed = true;
}

bool Trusted(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT2_SUPER_MAGIC:  // ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

Outcome TakeRead(int fd) { return Take(fd, F_RDLCK); }
Outcome TakeWrite(int fd) { return Take(fd, F_WRLCK); }

void Release(int fd) {
  if (fd >= 0) (void)fcntl(fd, F_SETLEASE, F_UNLCK);
}

bool BreakPending() { return g_break.load(); }
uint64_t BreakAt() { return g_break_at.load(); }
uint64_t GrantedAt() { return g_granted_at; }

int BreakSeconds() {
  // Test builds only: a kernel with a shorter break time, without root.
  if (std::string v = TestKnob(Knob::LeaseBreakS); !v.empty())
    return std::atoi(v.c_str());
  FILE* f = fopen("/proc/sys/fs/lease-break-time", "re");
  if (!f) return 45;
  int s = 45;
  if (fscanf(f, "%d", &s) != 1) s = 45;
  fclose(f);
  return s;
}

bool ReadWhole(uint64_t granted, uint64_t broken, uint64_t ended,
               int break_seconds) {
  if (break_seconds < 5) return false;
  uint64_t safe = uint64_t(break_seconds - 5) * 1000u;
  if (ended < granted || ended - granted > safe) return false;
  return broken == 0 || ended < broken || ended - broken <= safe;
}

FileLook Observe(int fd) {
  FileLook l;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return l;
  l.valid = true;
  l.dev = uint64_t(st.st_dev);
  l.ino = uint64_t(st.st_ino);
  l.size = int64_t(st.st_size);
  l.mtime = Nanos(st.st_mtim);
  l.ctime = Nanos(st.st_ctim);
  return l;
}

bool SameFile(const FileLook& a, const FileLook& b) {
  return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino;
}

bool Unchanged(const FileLook& a, const FileLook& b) {
  return SameFile(a, b) && a.size == b.size && a.mtime == b.mtime &&
         a.ctime == b.ctime;
}

int Exchange(int dir_fd, const std::string& a, const std::string& b,
             bool& swapped) {
  swapped = false;
  if (renameat2(dir_fd, a.c_str(), dir_fd, b.c_str(), RENAME_EXCHANGE) == 0) {
    swapped = true;
    return 0;
  }
  if (errno != ENOENT) return MapErrno(errno, true);
  // Nothing at `b` to exchange with (or `a` gone, which this fails too).
  if (renameat2(dir_fd, a.c_str(), dir_fd, b.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  return MapErrno(errno, true);
}

}  // namespace dos::lease
