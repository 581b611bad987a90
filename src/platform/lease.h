// Kernel leases on the list, so that a read of it is whole and its
// replacement misses nothing a board writes, without waiting for it to
// stand still.
//
// A read lease is granted only while no process has the file open for
// writing; while it is taken, an open for writing or a truncate blocks until
// the holder lets go, and the holder gets the lease signal. The kernel lets
// the writer in anyway after its lease-break time. A write lease is granted
// only while no other process has the file open at all. A lease is the
// open file's, not the process's: the descriptor it is on is opened
// close-on-exec and never kept across a fork.
#pragma once

#include <cstdint>
#include <string>

namespace dos::lease {

// What asking for a lease gave.
enum class Outcome {
  Granted,
  WriterOpen,  // another process has it open for writing (or at all, for a
               // write lease): a writer is at work
  NoLease,     // none to be had: not the file's owner and no CAP_LEASE,
               // or the file system or kernel gives none
  Untrusted,   // a network or stacked file system, whose writers elsewhere
               // a lease does not see
};

// Installs the handler of the lease signal (restarting what it interrupts);
// TakeRead and TakeWrite do it before their first lease. Left at its
// default, the signal would end the process.
void InstallHandler();

// Whether the file system the open file `fd` lies on is one whose leases
// are trusted: a local one (ext2/3/4, xfs, btrfs, tmpfs, f2fs).
bool Trusted(int fd);

// Takes a read lease on `fd`, which must be open for reading only. Granted
// clears the pending break and records the time of the grant.
Outcome TakeRead(int fd);
// Takes a write lease on `fd`, open for reading and writing.
Outcome TakeWrite(int fd);
// Lets go of the lease on `fd` (none taken is no error).
void Release(int fd);

// Whether the lease signal came since the last grant, and when (the
// monotonic clock of dos::Milliseconds), 0 when it did not.
bool BreakPending();
uint64_t BreakAt();
// When the last lease was granted (dos::Milliseconds).
uint64_t GrantedAt();

// The kernel's lease-break time in seconds (/proc/sys/fs/lease-break-time;
// 45 when it cannot be read).
int BreakSeconds();

// Whether a read under a lease granted at `granted` (and broken at
// `broken`, 0 when the signal did not come) that ended at `ended` is
// surely whole: it ended no later than the break time less 5 s after the
// grant and after the signal, before the kernel could have let a writer in.
// All in milliseconds of one clock.
bool ReadWhole(uint64_t granted, uint64_t broken, uint64_t ended,
               int break_seconds);

// What a file looks like through a descriptor: the fields later steps
// compare with.
struct FileLook {
  bool valid = false;
  uint64_t dev = 0, ino = 0;
  int64_t size = 0;
  int64_t mtime = 0, ctime = 0;  // nanoseconds
};
FileLook Observe(int fd);
// The same file (device and inode), whatever it holds.
bool SameFile(const FileLook& a, const FileLook& b);
// The same file, holding what it did: size, modification and change time.
bool Unchanged(const FileLook& a, const FileLook& b);

// Exchanges the files at `dir_fd`/`a` and `dir_fd`/`b` in one step. When
// `b` does not exist, `a` is renamed to it without replacing anything.
// 0, or the DOS code of the failure; `swapped` tells whether a file was
// there to exchange with.
[[nodiscard]] int Exchange(int dir_fd, const std::string& a,
                           const std::string& b, bool& swapped);

}  // namespace dos::lease
