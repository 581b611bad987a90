// Replacing a list whole: the rename, the copy in place over a list with a
// second hard link, a list changed meanwhile left alone; and the look at a
// list against the mark of what was read from it: when it is taken without
// reading the file, and when the file is read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/harness.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Every name in `dir`, hidden ones (an unfinished replacement) too.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Reads `path` whole as the list is read, its mark taken.
dos::FileMark ReadMarked(const std::string& path) {
  dos::FileMark m;
  int fd = -1;
  EXPECT_EQ(dos::Open(path, dos::OpenMode::Read, fd), 0);
  dos::MarkOpen(fd, m);
  char buf[256];
  for (;;) {
    std::size_t got = 0;
    EXPECT_EQ(dos::Read(fd, buf, sizeof buf, got), 0);
    if (got == 0) break;
    dos::MarkBytes(m, buf, got);
  }
  EXPECT_EQ(dos::Close(fd), 0);
  return m;
}

// A replacement of `path` holding `text`, written, synced and closed.
dos::Replacement Written(const std::string& path, const std::string& text) {
  dos::Replacement r;
  int fd = -1;
  EXPECT_EQ(dos::CreateReplacement(path, fd, r), 0);
  EXPECT_EQ(dos::Write(fd, text.data(), text.size()), 0);
  EXPECT_EQ(dos::Sync(fd), 0);
  EXPECT_EQ(dos::Close(fd), 0);
  return r;
}

// The new list takes the old one's name: a file of its own, with the old
// one's mode, nothing left beside it, and a mark that finds it unchanged.
TEST(Replace, RenameTakesTheListsPlace) {
  TempDir d;
  const std::string list = d / "FILES.BBS";
  WriteFile(list, "OLD.ZIP  old\r\n");
  ASSERT_EQ(chmod(list.c_str(), 0640), 0);
  struct stat before = StatOf(list);

  dos::Replacement r = Written(list, "NEW.ZIP  new\r\n");
  EXPECT_FALSE(r.in_place);
  EXPECT_EQ(ReadFile(list), "OLD.ZIP  old\r\n");  // untouched until the commit
  bool changed = true;
  ASSERT_EQ(dos::CommitReplacement(r, nullptr, changed), 0);
  EXPECT_FALSE(changed);

  EXPECT_EQ(ReadFile(list), "NEW.ZIP  new\r\n");
  struct stat after = StatOf(list);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(d.path()), std::vector<std::string>{"FILES.BBS"});

  dos::FileMark m;
  dos::MarkReplaced(r, m);
  dos::MarkBytes(m, "NEW.ZIP  new\r\n", 14);
  int old = -1;
  std::string more;
  EXPECT_EQ(dos::LookAtReplaced(r, m, old, more), dos::Look::Same);
  if (old >= 0) {
    EXPECT_EQ(dos::Close(old), 0);
  }
}

// A list with a second hard link keeps its inode: the new text is copied
// over it, so the other name shows it too, and the new file is gone after.
TEST(Replace, SecondHardLinkIsCopiedInPlace) {
  TempDir d;
  const std::string list = d / "FILES.BBS";
  WriteFile(list, std::string(5000, 'x') + "\r\n");  // longer than the new
  ASSERT_EQ(link(list.c_str(), (d / "AREA.BBS").c_str()), 0);
  struct stat before = StatOf(list);

  dos::Replacement r = Written(list, "NEW.ZIP  new\r\n");
  EXPECT_TRUE(r.in_place);
  bool changed = true;
  ASSERT_EQ(dos::CommitReplacement(r, nullptr, changed), 0);
  EXPECT_FALSE(changed);

  EXPECT_EQ(StatOf(list).st_ino, before.st_ino);
  EXPECT_EQ(StatOf(list).st_nlink, 2u);
  EXPECT_EQ(ReadFile(list), "NEW.ZIP  new\r\n");
  EXPECT_EQ(ReadFile(d / "AREA.BBS"), "NEW.ZIP  new\r\n");
  EXPECT_EQ(Names(d.path()),
            (std::vector<std::string>{"AREA.BBS", "FILES.BBS"}));
}

// Another program changes the list between the read and the commit: the
// look tells an append from a rewrite, and a commit against the mark drops
// the replacement, leaving the other program's list as it made it.
TEST(Replace, ListChangedMeanwhileIsLeftAlone) {
  const std::string kRead = "A.ZIP  one\r\nB.ZIP  two\r\n";
  struct Case {
    const char* what;
    std::function<void(const std::string& list)> change;
    dos::Look look;
    std::string more;  // with Grown
  } cases[] = {
      {"nothing", [](const std::string&) {}, dos::Look::Same, ""},
      {"an append",
       [](const std::string& l) {
         FILE* f = std::fopen(l.c_str(), "ab");
         std::fputs("C.ZIP  three\r\n", f);
         std::fclose(f);
       },
       dos::Look::Grown, "C.ZIP  three\r\n"},
      {"a rewrite of the same size",
       [](const std::string& l) {
         FILE* f = std::fopen(l.c_str(), "r+b");
         std::fputs("A.ZIP  eno", f);
         std::fclose(f);
       },
       dos::Look::Changed, ""},
      {"a cut",
       [](const std::string& l) { ASSERT_EQ(truncate(l.c_str(), 12), 0); },
       dos::Look::Changed, ""},
      {"another file renamed over it, the same bytes",
       [&](const std::string& l) {
         WriteFile(l + ".tmp", kRead);
         ASSERT_EQ(std::rename((l + ".tmp").c_str(), l.c_str()), 0);
       },
       dos::Look::Changed, ""},
      {"a link to a copy",
       [&](const std::string& l) {
         WriteFile(l + ".copy", kRead);
         ASSERT_EQ(unlink(l.c_str()), 0);
         ASSERT_EQ(symlink((l + ".copy").c_str(), l.c_str()), 0);
       },
       dos::Look::Changed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string list = d / "FILES.BBS";
    WriteFile(list, kRead);
    dos::FileMark seen = ReadMarked(list);
    dos::Replacement r = Written(list, "NEW.ZIP  new\r\n");
    c.change(list);
    std::string after = ReadFile(list);

    int old = -1;
    std::string more;
    EXPECT_EQ(dos::LookAtReplaced(r, seen, old, more), c.look);
    if (c.look == dos::Look::Grown) {
      EXPECT_EQ(more, c.more);
    }
    if (old >= 0) {
      EXPECT_EQ(dos::Close(old), 0);
    }

    bool changed = false;
    ASSERT_EQ(dos::CommitReplacement(r, &seen, changed), 0);
    if (c.look == dos::Look::Same) {
      EXPECT_FALSE(changed);
      EXPECT_EQ(ReadFile(list), "NEW.ZIP  new\r\n");
    } else {
      EXPECT_TRUE(changed);
      EXPECT_EQ(ReadFile(list), after);
    }
    for (const std::string& n : Names(d.path()))
      EXPECT_EQ(n.find(".new-"), std::string::npos) << n;
  }
}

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
