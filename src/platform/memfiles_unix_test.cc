#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/memfiles.h"
#include "support/harness.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;

// Keeps `bytes` as the file NAME in the directory `dir`.
void KeepIn(const std::string& dir, const std::string& name,
            const std::string& bytes) {
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  memfiles::Keep(name, uint64_t(st.st_dev), uint64_t(st.st_ino), "x",
                 std::make_shared<std::string>(bytes));
}

std::string ReadAll(int fd) {
  std::string out(64, '\0');
  std::size_t got = 0;
  EXPECT_EQ(dos::Read(fd, out.data(), out.size(), got), 0);
  out.resize(got);
  return out;
}

// A file held in memory answers the handle services as a file on the disk
// does, under its name in its directory in any letter case, and never
// reaches the disk.
TEST(MemFiles, AreFilesBehindTheSameHandles) {
  TempDir d;
  mkdir((d / "T").c_str(), 0777);
  mkdir((d / "U").c_str(), 0777);
  KeepIn(d / "T", "LISTING", "abc");
  const std::string dos_name = d.path() + "\\T\\listing";
  EXPECT_EQ(memfiles::Find(d.path() + "\\U\\LISTING"), -1);
  EXPECT_TRUE(dos::IsRegularFile(dos_name));

  int fd = -1;
  ASSERT_EQ(dos::Open(dos_name, dos::OpenMode::ReadWrite, fd), 0);
  int64_t size = -1;
  EXPECT_EQ(dos::FileSize(fd, size), 0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(ReadAll(fd), "abc");
  EXPECT_EQ(dos::Seek(fd, 1), 0);
  EXPECT_EQ(dos::Write(fd, "ZZZ", 3), 0);
  EXPECT_EQ(dos::Truncate(fd, 3), 0);
  EXPECT_EQ(dos::Sync(fd), 0);
  dos::SetFTime(fd, 0x21);
  EXPECT_EQ(dos::DosError, 0);
  EXPECT_EQ(dos::Close(fd), 0);

  // What was written is what the next open reads; erased, the file is gone
  // while an open handle still reads it.
  ASSERT_EQ(dos::Open(dos_name, dos::OpenMode::Read, fd), 0);
  EXPECT_EQ(dos::Erase(dos_name), 0);
  EXPECT_EQ(memfiles::Find(dos_name), -1);
  EXPECT_EQ(ReadAll(fd), "aZZ");
  EXPECT_EQ(dos::Close(fd), 0);
  EXPECT_FALSE(Exists(d / "T/LISTING") || Exists(d / "T/listing"));

  // Created anew, it is a file on the disk.
  KeepIn(d / "T", "LISTING", "held");
  ASSERT_EQ(dos::Open(dos_name, dos::OpenMode::Create, fd), 0);
  EXPECT_EQ(memfiles::Find(dos_name), -1);
  EXPECT_EQ(dos::Write(fd, "disk", 4), 0);
  EXPECT_EQ(dos::Close(fd), 0);
  EXPECT_EQ(ReadFile(d / "T/listing"), "disk");

  KeepIn(d / "U", "DESC.SDI", "x");
  EXPECT_GE(memfiles::Find(d.path() + "\\U\\desc.sdi"), 0);
  memfiles::ForgetAll();
  EXPECT_EQ(memfiles::Find(d.path() + "\\U\\desc.sdi"), -1);
}

// What a command makes in memory (the worker's side) comes back once, each
// file with its directory: a bare name in the current one, a path's in the
// directory its part names; what goes to NUL and what did not come out
// whole do not come back, and nothing reaches the disk.
TEST(MemFiles, WhatACommandMakesComesBackOnce) {
  TempDir d;
  mkdir((d / "T").c_str(), 0777);
  struct stat t {};
  ASSERT_EQ(stat((d / "T").c_str(), &t), 0);
  memfiles::MakeInMemory(true);
  const int listing = memfiles::Make(d.path() + "\\T\\LISTING");
  const int member = memfiles::Make("FILE_ID.DIZ");
  const int nul = memfiles::MakeNul();
  const int partial = memfiles::Make("PART.TXT");
  ASSERT_GE(listing, 0);
  ASSERT_GE(member, 0);
  EXPECT_EQ(memfiles::Make(d.path() + "\\NODIR\\LISTING"), -1);
  EXPECT_EQ(dos::Write(listing, "list", 4), 0);
  EXPECT_EQ(dos::Write(member, "About", 5), 0);
  EXPECT_EQ(dos::Write(nul, "gone", 4), 0);
  EXPECT_EQ(dos::Write(partial, "half", 4), 0);
  EXPECT_EQ(dos::Close(member), 0);
  memfiles::Unmake(partial);

  std::vector<dos::HeldOutput> made;
  memfiles::TakeMade(made);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].name, "LISTING");
  EXPECT_EQ(made[0].dir_dev, uint64_t(t.st_dev));
  EXPECT_EQ(made[0].dir_ino, uint64_t(t.st_ino));
  EXPECT_EQ(made[0].bytes, "list");
  EXPECT_EQ(made[1].name, "FILE_ID.DIZ");
  EXPECT_EQ(made[1].dir_dev | made[1].dir_ino, 0u);
  EXPECT_EQ(made[1].bytes, "About");
  made.clear();
  memfiles::TakeMade(made);
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(Exists(d / "T/LISTING") || Exists(d / "FILE_ID.DIZ"));
  memfiles::MakeInMemory(false);
}

}  // namespace
