#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DIZFILES/dizfiles.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(CutPath, Table) {
  struct Case {
    const char *p, *fp, *fn;
    bool result;
  } cases[] = {
      {"C:\\BBS\\TULVEK.EXE", "C:\\BBS\\", "TULVEK.EXE", true},
      {"C:FILES.BBS", "C:", "FILES.BBS", true},
      {"\\FILES.BBS", "\\", "FILES.BBS", true},
      {"FILES.BBS", "", "FILES.BBS", false},
      {"D:\\LISTS\\", "D:\\LISTS\\", "", true},
      {"C:", "C:", "", true},
      {"X", "", "X", false},
      {"", "", "", false},
      // Host paths split the same way.
      {"/usr/local/bin/tulvek", "/usr/local/bin/", "tulvek", true},
      {"C:\\BBS/sub\\F", "C:\\BBS/sub\\", "F", true},
  };
  for (const auto& c : cases) {
    std::string fp = "junk", fn = "junk";
    EXPECT_EQ(DizFiles::CutPath(c.p, fp, fn), c.result) << c.p;
    EXPECT_EQ(fp, c.fp) << c.p;
    EXPECT_EQ(fn, c.fn) << c.p;
  }
}

TEST(CheckPath, AddsTheSeparatorOnce) {
  struct Case {
    const char *p, *fp;
  } cases[] = {{"C:\\WORK", "C:\\WORK\\"},
               {"C:\\WORK\\", "C:\\WORK\\"},
               {"C:", "C:\\"},
               {"/tmp/area/", "/tmp/area/"},
               {"/tmp/area", "/tmp/area\\"}};
  for (const auto& c : cases) {
    std::string fp;
    DizFiles::CheckPath(c.p, fp);
    EXPECT_EQ(fp, c.fp);
  }
  // No cut at 79 characters on this platform.
  std::string fp;
  DizFiles::CheckPath(std::string(100, 'A'), fp);
  EXPECT_EQ(fp, std::string(100, 'A') + "\\");
}

TEST(CompareFiles, PatternTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.ZIP", "FOO.ZIP", true},
      {"*.ZIP", "FOO.ARJ", false},
      {"*.ZIP", "FOO", false},
      {"FOO.*", "FOO.ZIP", true},
      {"FOO.*", "FOO", true},
      {"FOO.*", "FOOBAR.ZIP", false},
      {"AB*.ZIP", "XYZ.ZIP", true},
      {"AB*.ZIP", "ABC.ARJ", false},
      {"*", "README", true},
      {"*", "A.ZIP", false},
      {"*.*", "A.ZIP", false},
      {"*.*", "A", false},
      {"README", "README", true},
      {"README", "READMX", false},
      {"FOO.ZIP", "FOO.ZIP", true},
      // Letter case a to z does not matter, and nothing else is folded.
      {"FOO.ZIP", "foo.zip", true},
      {"*.GIF", "pic.gif", true},
      {"new*.*", "NEWFILES.TXT", false},
      {"newfiles.*", "NewFiles.Txt", true},
      {"\x82T\x82.ZIP", "\x90T\x90.ZIP", false},  // CP437 e-acute, E-acute
      {"FOO?.ZIP", "foo?.zip", true},
      {"FOO?.ZIP", "FOO?.ZIP", true},
      {"FOO?.ZIP", "FOOX.ZIP", false},
      // A DOS name is compared on its first eight characters and three of
      // its extension; no name of an 8.3 search is longer than 12.
      {"LONGNAME.ZI", "LONGNAME1.ZI", true},
      {"LONGNAME.ZIP", "LONGNAMX.ZIP", false},
      // A long name (LONGNAMES) is compared whole, at its last full stop.
      {"LONGNAME.ZIP", "LONGNAME1.ZIP", false},
      {"LONGNAME.ZIP", "longname.zip-2024", false},
      {"*.ZIP", "longfilename2024.zip", true},
      {"*.ZIP", "longfilename2024.zip.txt", false},
      {"*.GZ", "release-2024.tar.gz", true},
      {"*.TAR", "release-2024.tar.gz", false},
      {"*", "a-long-name-without-dot", true},
      {"*", "a-long-name.with-dot", false},
      {"", "A.ZIP", false},
      {"", "A", false},
      {"A.B.C", "A.B.CD", true},  // the extension B.C is compared on 3 chars
      {".ZIP", ".ZIP", true},     // the first character belongs to the name
  };
  for (const auto& c : cases)
    EXPECT_EQ(DizFiles::CompareFiles(c.name, c.pattern), c.match)
        << c.pattern << " vs " << c.name;
}

TEST(FileExists, AsksForWriteAccess) {
  TempDir d;
  WriteFile(d / "plain", "x");
  WriteFile(d / "ro", "x");
  chmod((d / "ro").c_str(), 0444);
  struct stat before {};
  stat((d / "plain").c_str(), &before);
  EXPECT_TRUE(DizFiles::FileExists(d / "plain"));
  EXPECT_TRUE(DizFiles::FileExists(d / "PLAIN"));
  EXPECT_FALSE(DizFiles::FileExists(""));
  EXPECT_FALSE(DizFiles::FileExists(d.path()));
  EXPECT_FALSE(DizFiles::FileExists(d / "ro"));
  EXPECT_FALSE(DizFiles::FileExists(d / "missing"));
  struct stat after {};
  stat((d / "plain").c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(testsupport::ReadFile(d / "plain"), "x");
}

TEST(FileExists, APendingCodeMakesItFalseOnceAndIsGone) {
  TempDir d;
  WriteFile(d / "plain", "x");
  rt::SetIO(5);
  EXPECT_FALSE(DizFiles::FileExists(d / "plain"));
  EXPECT_EQ(rt::PendingIO(), 0);
  EXPECT_TRUE(DizFiles::FileExists(d / "plain"));
}

}  // namespace
