// Leases on the list against a writer in another process: granted, held
// off while held, refused while a writer holds the file open, none for a
// user who neither owns the file nor may lease; the decision whether a read
// under a lease is whole; and the exchange that puts a new list in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"
#include "platform/lease.h"
#include "support/harness.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

// A writer process: it says when it is about to open `path`, opens it with
// `flags` (waiting on a lease if one is held), writes `text`, says so, and
// holds the file open until told to end (a byte on its input, or its
// input closed).
struct Writer {
  pid_t pid = -1;
  int said = -1;  // the writer's reports: 'o' about to open, 'w' written
  int tell = -1;  // closing it ends the writer

  Writer(const std::string& path, int flags, const std::string& text) {
    int up[2], down[2];
    EXPECT_EQ(pipe2(up, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(down, O_CLOEXEC), 0);
    pid = fork();
    if (pid == 0) {
      // Nothing of the test's own descriptors is kept: no lease with them.
      dup2(up[1], 3);
      dup2(down[0], 4);
      close_range(5, ~0U, 0);
      (void)!write(3, "o", 1);
      int fd = open(path.c_str(), flags);
      if (fd < 0) _exit(2);
      if (!text.empty() &&
          write(fd, text.data(), text.size()) != ssize_t(text.size()))
        _exit(3);
      (void)!write(3, "w", 1);
      char c;
      (void)!read(4, &c, 1);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    said = up[0];
    tell = down[1];
  }
  // The next report, waiting for it.
  char Next() {
    char c = 0;
    return read(said, &c, 1) == 1 ? c : 0;
  }
  // Whether a report is waiting, without waiting.
  bool HasSaid() {
    struct pollfd p = {said, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  int End() {
    if (tell >= 0) close(tell);
    tell = -1;
    int st = 0;
    waitpid(pid, &st, 0);
    close(said);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  ~Writer() {
    if (tell >= 0) End();
  }
};

int OpenRead(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

// A writer's open waits while the read lease is held: the run is told,
// what it reads meanwhile is what it read before, and the writer gets in
// once the lease is let go.
TEST(lease, AWriterWaitsWhileTheReadLeaseIsHeld) {
  TempDir d;
  std::string list = d / "FILES.BBS";
  WriteFile(list, "A.ZIP        a\r\n");
  int fd = OpenRead(list);
  ASSERT_EQ(dos::lease::TakeRead(fd), dos::lease::Outcome::Granted);
  EXPECT_FALSE(dos::lease::BreakPending());
  Writer w(list, O_WRONLY | O_APPEND, "B.ZIP        b\r\n");
  ASSERT_EQ(w.Next(), 'o');
  ASSERT_TRUE(WaitUntil([] { return dos::lease::BreakPending(); }));
  EXPECT_GE(dos::lease::BreakAt(), dos::lease::GrantedAt());
  // Signalled, and still held off.
  EXPECT_FALSE(w.HasSaid());
  EXPECT_EQ(ReadFile(list), "A.ZIP        a\r\n");
  dos::lease::Release(fd);
  EXPECT_EQ(w.Next(), 'w');
  EXPECT_EQ(ReadFile(list), "A.ZIP        a\r\nB.ZIP        b\r\n");
  EXPECT_EQ(w.End(), 0);
  close(fd);
}

// A truncating open is held off the same way.
TEST(lease, ATruncateWaitsToo) {
  TempDir d;
  std::string list = d / "FILES.BBS";
  WriteFile(list, "A.ZIP        a\r\n");
  int fd = OpenRead(list);
  ASSERT_EQ(dos::lease::TakeRead(fd), dos::lease::Outcome::Granted);
  Writer w(list, O_WRONLY | O_TRUNC, "");
  ASSERT_EQ(w.Next(), 'o');
  ASSERT_TRUE(WaitUntil([] { return dos::lease::BreakPending(); }));
  EXPECT_EQ(ReadFile(list), "A.ZIP        a\r\n");
  dos::lease::Release(fd);
  EXPECT_EQ(w.Next(), 'w');
  EXPECT_EQ(ReadFile(list), "");
  close(fd);
}

// Which lease is had while another process holds the file: none for
// reading while it is open for writing; none for writing while it is open
// at all; both once it is closed.
TEST(lease, AFileHeldOpenElsewhereGetsNoLease) {
  TempDir d;
  std::string list = d / "FILES.BBS";
  WriteFile(list, "A.ZIP        a\r\n");
  {
    Writer w(list, O_WRONLY | O_APPEND, "");
    ASSERT_EQ(w.Next(), 'o');
    ASSERT_EQ(w.Next(), 'w');  // open, holding it
    int fd = OpenRead(list);
    EXPECT_EQ(dos::lease::TakeRead(fd), dos::lease::Outcome::WriterOpen);
    close(fd);
    EXPECT_EQ(w.End(), 0);
  }
  {
    Writer r(list, O_RDONLY, "");
    ASSERT_EQ(r.Next(), 'o');
    ASSERT_EQ(r.Next(), 'w');
    int rfd = OpenRead(list);
    EXPECT_EQ(dos::lease::TakeRead(rfd), dos::lease::Outcome::Granted)
        << "a reader does not refuse a read lease";
    dos::lease::Release(rfd);
    close(rfd);
    int fd = open(list.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dos::lease::TakeWrite(fd), dos::lease::Outcome::WriterOpen);
    EXPECT_EQ(r.End(), 0);
    EXPECT_EQ(dos::lease::TakeWrite(fd), dos::lease::Outcome::Granted);
    dos::lease::Release(fd);
    close(fd);
  }
  // The process's own descriptor open for writing refuses its read lease.
  int w = open(list.c_str(), O_WRONLY | O_CLOEXEC);
  int fd = OpenRead(list);
  EXPECT_EQ(dos::lease::TakeRead(fd), dos::lease::Outcome::WriterOpen);
  close(w);
  EXPECT_EQ(dos::lease::TakeRead(fd), dos::lease::Outcome::Granted);
  dos::lease::Release(fd);
  close(fd);
}

// A write lease holds off a reader's open as well.
TEST(lease, AWriteLeaseHoldsOffEveryOpen) {
  TempDir d;
  std::string list = d / "FILES.BBS";
  WriteFile(list, "A.ZIP        a\r\n");
  int fd = open(list.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dos::lease::TakeWrite(fd), dos::lease::Outcome::Granted);
  Writer r(list, O_RDONLY, "");
  ASSERT_EQ(r.Next(), 'o');
  ASSERT_TRUE(WaitUntil([] { return dos::lease::BreakPending(); }));
  EXPECT_FALSE(r.HasSaid());
  ASSERT_EQ(pwrite(fd, "X", 1, 0), 1);
  dos::lease::Release(fd);
  EXPECT_EQ(r.Next(), 'w');
  EXPECT_EQ(r.End(), 0);
  close(fd);
  EXPECT_EQ(ReadFile(list), "X.ZIP        a\r\n");
}

// A user who neither owns the file nor may lease gets none: the settle
// rule's case.
TEST(lease, NoLeaseForAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  TempDir d;
  std::string list = d / "FILES.BBS";
  WriteFile(list, "A.ZIP        a\r\n");
  chmod(d.path().c_str(), 0755);
  chmod(list.c_str(), 0644);
  pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(10);
    int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) _exit(11);
    _exit(int(dos::lease::TakeRead(fd)));
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), int(dos::lease::Outcome::NoLease));
}

// Only a local file system's leases are trusted.
TEST(lease, OnlyLocalFileSystemsAreTrusted) {
  TempDir d;
  WriteFile(d / "F", "x");
  int fd = OpenRead(d / "F");
  // The scratch directories lie on the machine's own disk or a tmpfs.
  EXPECT_TRUE(dos::lease::Trusted(fd));
  close(fd);
  int shm = open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (shm >= 0) {
    EXPECT_TRUE(dos::lease::Trusted(shm));
    close(shm);
  }
  int proc = OpenRead("/proc/self/status");
  EXPECT_FALSE(dos::lease::Trusted(proc));
  EXPECT_EQ(dos::lease::TakeRead(proc), dos::lease::Outcome::Untrusted);
  close(proc);
}

TEST(lease, AReadIsWholeWhileNoWriterCanHaveBeenLetIn) {
  struct Case {
    const char* what;
    uint64_t granted, broken, ended;
    int break_s;
    bool whole;
  } cases[] = {
      {"no signal, quick", 1000, 0, 1500, 45, true},
      {"no signal, up to the margin", 1000, 0, 41000, 45, true},
      {"no signal, past the margin", 1000, 0, 41001, 45, false},
      {"signalled, quick", 1000, 1200, 1500, 45, true},
      {"signalled late, read long", 1000, 30000, 40000, 45, true},
      {"signalled, past the margin", 1000, 2000, 37001, 40, false},
      {"a break time of 5 s leaves none", 1000, 0, 1000, 5, true},
      {"a break time under 5 s", 1000, 0, 1000, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dos::lease::ReadWhole(c.granted, c.broken, c.ended, c.break_s),
              c.whole);
  }
}

TEST(lease, TheBreakTimeIsTheKernels) {
  std::string v = ReadFile("/proc/sys/fs/lease-break-time");
  if (v.empty()) GTEST_SKIP() << "no /proc/sys/fs/lease-break-time";
  EXPECT_EQ(dos::lease::BreakSeconds(), std::stoi(v));
}

// The new list is exchanged with the old one in one step, so that what was
// swapped out can be compared with the file that was read; with nothing in
// its place it is renamed there.
TEST(lease, TheExchangeSwapsOutTheFileThatStoodThere) {
  TempDir d;
  WriteFile(d / "FILES.BBS", "old\r\n");
  WriteFile(d / ".new", "new\r\n");
  int read = OpenRead(d / "FILES.BBS");
  dos::lease::FileLook seen = dos::lease::Observe(read);
  int dir = open(d.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool swapped = false;
  ASSERT_EQ(dos::lease::Exchange(dir, ".new", "FILES.BBS", swapped), 0);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(ReadFile(d / "FILES.BBS"), "new\r\n");
  int out = OpenRead(d / ".new");
  EXPECT_TRUE(dos::lease::SameFile(dos::lease::Observe(out), seen));
  EXPECT_EQ(dos::lease::Observe(out).size, seen.size);
  close(out);
  // A board's rename-over meanwhile: what is swapped out is another file.
  WriteFile(d / ".board", "board\r\n");
  ASSERT_EQ(rename((d / ".board").c_str(), (d / "FILES.BBS").c_str()), 0);
  WriteFile(d / ".new2", "newer\r\n");
  ASSERT_EQ(dos::lease::Exchange(dir, ".new2", "FILES.BBS", swapped), 0);
  out = OpenRead(d / ".new2");
  EXPECT_FALSE(dos::lease::SameFile(dos::lease::Observe(out), seen));
  EXPECT_EQ(ReadFile(d / ".new2"), "board\r\n");
  close(out);
  // Unchanged until it is written to.
  int again = OpenRead(d / "FILES.BBS");
  dos::lease::FileLook now = dos::lease::Observe(again);
  EXPECT_TRUE(dos::lease::Unchanged(dos::lease::Observe(again), now));
  int w = open((d / "FILES.BBS").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_EQ(write(w, "x", 1), 1);
  close(w);
  EXPECT_TRUE(dos::lease::SameFile(dos::lease::Observe(again), now));
  EXPECT_FALSE(dos::lease::Unchanged(dos::lease::Observe(again), now));
  close(again);
  // Nothing there: renamed.
  WriteFile(d / ".new3", "first\r\n");
  ASSERT_EQ(dos::lease::Exchange(dir, ".new3", "NEW.BBS", swapped), 0);
  EXPECT_FALSE(swapped);
  EXPECT_EQ(ReadFile(d / "NEW.BBS"), "first\r\n");
  EXPECT_FALSE(testsupport::Exists(d / ".new3"));
  EXPECT_NE(dos::lease::Exchange(dir, ".gone", "NEW.BBS", swapped), 0);
  close(dir);
  close(read);
}

}  // namespace
