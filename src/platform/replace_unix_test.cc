// The look at a list against the mark of what was read from it: when it is
// taken without reading the file, and when the file is read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

int64_t ChangeTimeOf(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// A list read as "[07]", then rewritten in place to "[08]", the same size.
// The mark is given the change time the rewrite left (as when both writes
// fall within one tick of the clock) and a time of the read: only a read
// a whole tick after that change time may trust it unread.
TEST(ListMark, ASameSizeRewriteIsTrustedUnreadOnlyOutsideTheTick) {
  TempDir tmp;
  const std::string list = tmp / "FILES.BBS";
  WriteFile(list, "A.ZIP [07] a\r\n");
  int fd = open(list.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  dos::FileMark seen;
  dos::MarkOpen(fd, seen);
  dos::MarkBytes(seen, "A.ZIP [07] a\r\n", 14);
  ASSERT_EQ(pwrite(fd, "8", 1, 9), 1);
  const int64_t ctime = ChangeTimeOf(fd);
  struct Case {
    const char* what;
    int64_t read_at;  // 0: not read (a list the run wrote)
    dos::Look want;
  } cases[] = {
      {"read in the tick of the change", ctime + 1'000'000, dos::Look::Changed},
      {"read as the change was made", ctime, dos::Look::Changed},
      {"never read", 0, dos::Look::Changed},
      // The bytes are not looked at: what the change time promises holds.
      {"read a second after the change", ctime + 1'000'000'000,
       dos::Look::Same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::FileMark m = seen;
    m.ctime = ctime;
    m.read_at = c.read_at;
    std::string more;
    EXPECT_EQ(dos::LookAt(fd, m, more), c.want);
    int old = -1;
    dos::Replacement r;
    r.dest = list;
    EXPECT_EQ(dos::LookAtReplaced(r, m, old, more), c.want);
    if (old >= 0) close(old);
  }
  // Another change time is read back however long ago the read was.
  dos::FileMark m = seen;
  m.ctime = ctime - 1;
  m.read_at = ctime + 1'000'000'000;
  std::string more;
  EXPECT_EQ(dos::LookAt(fd, m, more), dos::Look::Changed);
  close(fd);
}

}  // namespace
