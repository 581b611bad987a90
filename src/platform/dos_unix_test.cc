#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dos.h"
#include "support/harness.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(Paths, CaseInsensitiveLookupFindsTheExistingEntry) {
  TempDir d;
  mkdir((d / "Files").c_str(), 0777);
  WriteFile(d / "Files/files.bbs", "old");
  std::string host;
  EXPECT_EQ(dos::Resolve(d.path() + "\\FILES\\FILES.BBS", host), 0);
  EXPECT_EQ(host, d / "Files/files.bbs");
  // A new file takes the name as written.
  EXPECT_EQ(dos::Resolve(d.path() + "/files/NEW.BBS", host), 0);
  EXPECT_EQ(host, d / "Files/NEW.BBS");
  // A missing directory on the way.
  EXPECT_EQ(dos::Resolve(d.path() + "\\NONE\\X", host), dos::kPathNotFound);

  // Writing through the DOS name rewrites the same file.
  int fd = -1;
  ASSERT_EQ(
      dos::Open(d.path() + "\\FILES\\FILES.BBS", dos::OpenMode::Create, fd), 0);
  ASSERT_EQ(dos::Write(fd, "new", 3), 0);
  ASSERT_EQ(dos::Close(fd), 0);
  EXPECT_EQ(ReadFile(d / "Files/files.bbs"), "new");
  EXPECT_FALSE(testsupport::Exists(d / "Files/FILES.BBS"));
}

TEST(Paths, DrivesMapThroughTheEnvironment) {
  TempDir d;
  mkdir((d / "bbs").c_str(), 0777);
  setenv("TULVEK_DRIVE_Q", d.path().c_str(), 1);
  std::string host;
  EXPECT_EQ(dos::Resolve("q:\\BBS\\files.bbs", host), 0);
  EXPECT_EQ(host, d / "bbs/files.bbs");
  unsetenv("TULVEK_DRIVE_Q");
  EXPECT_EQ(dos::Resolve("Q:\\TMP", host), 0);  // unmapped: the host root
  EXPECT_EQ(host.substr(0, 1), "/");
}

TEST(Search, MaskAttributesOrderAndLongNames) {
  TempDir d;
  for (const char* n : {"b.zip", "A.ZIP", "c.arj", ".hidden.zip", "ro.zip",
                        "averyverylongname.zip"})
    WriteFile(d / n, "x");
  chmod((d / "ro.zip").c_str(), 0444);
  mkdir((d / "DIR.ZIP").c_str(), 0777);

  auto names = [&](std::string_view mask, uint8_t attr) {
    std::vector<std::string> r;
    dos::SearchRec sr;
    for (dos::FindFirst(d.path() + "/" + std::string(mask), attr, sr);
         dos::DosError == 0; dos::FindNext(sr))
      r.push_back(sr.Name + ":" + std::to_string(sr.Attr));
    return r;
  };
  EXPECT_EQ(names("*.zip", 0),
            (std::vector<std::string>{"A.ZIP:32", "b.zip:32", "ro.zip:33"}));
  EXPECT_EQ(names("*.ZIP", dos::AnyFile),
            (std::vector<std::string>{".hidden.zip:34", "A.ZIP:32", "b.zip:32",
                                      "DIR.ZIP:16", "ro.zip:33"}));
  EXPECT_EQ(names("?.*", 0),
            (std::vector<std::string>{"A.ZIP:32", "b.zip:32", "c.arj:32"}));
  dos::SearchRec sr;
  dos::FindFirst(d.path() + "/*.lzh", 0, sr);
  EXPECT_EQ(dos::DosError, dos::kFileNotFound);
  dos::FindFirst(d.path() + "/nodir/*.*", 0, sr);
  EXPECT_EQ(dos::DosError, dos::kPathNotFound);
}

// Names longer than 12 characters: offered only when asked for, and then
// only those a list line of the given length holds whole and a CP437 list
// shows as they are; a case twin is passed over as a DOS name's is. Without
// them one note stands for them all.
TEST(Search, LongNamesOnlyWhenOfferedAndOnlyThoseALineHolds) {
  TempDir d;
  const std::string n77 = std::string(73, 'x') + ".zip";  // 77 characters
  const std::string n78 = std::string(74, 'y') + ".zip";  // 78
  const std::string ascii =
      "long name holding a character beyond ASCII letters, digits and "
      "punctuation";
  struct Case {
    std::string name;
    std::string note;  // the warning after "tulvek: warning: "; "" offered
  } cases[] = {
      // The first in byte order stands for the name.
      {"LongFileName2024.zip", ""},
      {"longfilename2024.zip",
       "longfilename2024.zip: differs from LongFileName2024.zip only in "
       "letter case"},
      {"EXACTLY8.ZIP", ""},  // 12: a DOS name
      {"!#$%&'()-@^_`{}~.zip", ""},
      {n77, ""},
      {n78, n78 + ": name of 78 characters, not shorter than MAXLINELENGTH 78"},
      {"with a blank.zip", "with a blank.zip: not a plain DOS name"},
      {"tab\there-long.zip", "tab?here-long.zip: not a plain DOS name"},
      {"brackets[5]-long.zip", "brackets[5]-long.zip: not a plain DOS name"},
      {"plus+and,comma.zip", "plus+and,comma.zip: not a plain DOS name"},
      {"caf\xc3\xa9-long-name.zip", "caf\xc3\xa9-long-name.zip: " + ascii},
      {"del\x7f-long-name.zip", "del?-long-name.zip: " + ascii},
  };
  for (const Case& c : cases) WriteFile(d / c.name, "x");
  mkdir((d / "a-long-directory.zip").c_str(), 0777);
  auto walk = [&](std::size_t below) {
    return testsupport::InChild([&] {
      dup2(1, 2);
      dos::OfferLongNames(below);
      dos::SearchRec sr;
      for (dos::FindFirst(d / "*.ZIP", dos::AnyFile, sr); dos::DosError == 0;
           dos::FindNext(sr))
        std::printf("offered %s\n", sr.Name.c_str());
    });
  };
  testsupport::Result r = walk(78);
  ASSERT_EQ(r.exit_code, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string said = c.note.empty()
                           ? "offered " + c.name + "\n"
                           : "tulvek: warning: " + c.note + ", passed over\n";
    EXPECT_EQ(testsupport::Count(r.out, said), 1) << r.out;
  }
  EXPECT_EQ(testsupport::Count(r.out, "offered "), 4) << r.out;
  EXPECT_EQ(testsupport::Count(r.out, "a-long-directory"), 0) << r.out;

  // Without long names: DOS names alone, and one note for every long name.
  r = walk(0);
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "tulvek: warning: !#$%&'()-@^_`{}~.zip: name longer than 12 "
            "characters, passed over; so are all such names, with no further "
            "note (LONGNAMES in TULVEK.CFG offers them)\n"
            "offered EXACTLY8.ZIP\n");
}

TEST(Search, EntriesGoneMeanwhileArePassedOver) {
  TempDir d;
  WriteFile(d / "a", "");
  WriteFile(d / "b", "");
  dos::SearchRec sr;
  dos::FindFirst(d.path() + "/*.*", 0, sr);
  ASSERT_EQ(sr.Name, "a");
  unlink((d / "b").c_str());
  WriteFile(d / "c", "");  // made after the first step: not offered
  dos::FindNext(sr);
  EXPECT_EQ(dos::DosError, dos::kNoMoreFiles);
}

// Offered by name and kind alone, an entry is looked at only when asked:
// then it has its figures, or is found gone, or one of the run's own.
TEST(Search, EntriesLookedAtLaterAreLookedAtWhenAsked) {
  TempDir d;
  WriteFile(d / "a", "four");
  WriteFile(d / "b", "");
  WriteFile(d / "own", "");
  mkdir((d / "sub").c_str(), 0755);
  dos::KeepOut(d / "own");
  dos::SearchRec sr;
  sr.look_later = true;
  dos::FindFirst(d.path() + "/*.*", dos::AnyFile, sr);
  ASSERT_EQ(sr.Name, "a");
  EXPECT_EQ(sr.Attr, dos::Archive);
  EXPECT_EQ(sr.Size, 0u);
  ASSERT_TRUE(dos::LookAtFound(sr));
  EXPECT_EQ(sr.Size, 4u);
  EXPECT_NE(sr.Time, 0u);
  dos::FindNext(sr);
  ASSERT_EQ(sr.Name, "b");
  unlink((d / "b").c_str());
  EXPECT_FALSE(dos::LookAtFound(sr));
  dos::FindNext(sr);
  ASSERT_EQ(sr.Name, "own");
  EXPECT_FALSE(dos::LookAtFound(sr));
  dos::FindNext(sr);
  ASSERT_EQ(sr.Name, "sub");
  EXPECT_EQ(sr.Attr, dos::Directory);
  dos::FindNext(sr);
  EXPECT_EQ(dos::DosError, dos::kNoMoreFiles);
}

TEST(Files, StampsAreEvenSecondsOfLocalTime) {
  TempDir d;
  WriteFile(d / "f", "x");
  int fd = -1;
  ASSERT_EQ(dos::Open(d / "f", dos::OpenMode::ReadWrite, fd), 0);
  dos::SetFTime(fd, dos::PackTime(1995, 3, 14, 15, 7, 59));
  EXPECT_EQ(dos::DosError, 0);
  EXPECT_EQ(dos::Close(fd), 0);
  dos::SearchRec sr;
  dos::FindFirst(d / "f", 0, sr);
  EXPECT_EQ(sr.Time, dos::PackTime(1995, 3, 14, 15, 7, 58));
  EXPECT_EQ(sr.Time >> 16, unsigned((1995 - 1980) * 512 + 3 * 32 + 14));
}

TEST(Files, AttributesDeleteAndDirectories) {
  TempDir d;
  WriteFile(d / "f", "x");
  EXPECT_EQ(dos::SetFAttr(d / "F", dos::ReadOnly), 0);
  struct stat st {};
  stat((d / "f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(dos::Erase(d / "f"), dos::kAccessDenied);  // read-only stays
  EXPECT_EQ(dos::SetFAttr(d / "f", 0), 0);
  EXPECT_EQ(dos::Erase(d / "f"), 0);
  EXPECT_EQ(dos::Erase(d / "f"), dos::kFileNotFound);
  EXPECT_EQ(dos::MkDir(d / "T"), 0);
  EXPECT_EQ(dos::MkDir(d / "t"), dos::kAccessDenied);  // exists already
  WriteFile(d / "T/x", "");
  EXPECT_EQ(dos::RmDir(d / "T"), dos::kAccessDenied);  // not empty
  EXPECT_EQ(dos::MkDir(d / "no/T"), dos::kPathNotFound);
}

TEST(Programs, StartingAChildSetsDosError) {
  TempDir d;
  dos::Exec(d / "missing", "/C x");
  EXPECT_EQ(dos::DosError, dos::kFileNotFound);
  WriteFile(d / "noexec", "x");
  dos::Exec(d / "noexec", "/C x");
  EXPECT_EQ(dos::DosError, dos::kAccessDenied);
  WriteFile(
      d / "prog",
      "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/seen\"\nexit 7\n");
  chmod((d / "prog").c_str(), 0755);
  dos::Exec(d / "PROG", " /C A B ");
  EXPECT_EQ(dos::DosError, 0);  // the child's own exit code is not read
  EXPECT_EQ(ReadFile(d / "seen"), " /C A B ");
}

TEST(Environment, ConfigurationDirectoryOfAPrefix) {
  EXPECT_EQ(dos::ConfigDirectoryOf("/usr"), "/etc/tulvek");
  EXPECT_EQ(dos::ConfigDirectoryOf("/usr/local"), "/usr/local/etc/tulvek");
  EXPECT_EQ(dos::ConfigDirectoryOf("/home/sysop/usr"),
            "/home/sysop/usr/etc/tulvek");
  EXPECT_EQ(dos::ConfigDirectoryOf("/opt/tulvek"), "/opt/tulvek/etc/tulvek");
}

TEST(Environment, ComspecDefaultsToTheDosDirectory) {
  const char* saved = std::getenv("COMSPEC");
  std::string keep = saved ? saved : "";
  unsetenv("COMSPEC");
  EXPECT_EQ(dos::GetEnv("comspec"), dos::DosDirectory() + "/COMMAND.COM");
  setenv("COMSPEC", "", 1);  // set to the empty text: kept empty
  EXPECT_EQ(dos::GetEnv("COMSPEC"), "");
  setenv("COMSPEC", "X:\\SHELL.COM", 1);
  EXPECT_EQ(dos::GetEnv("COMSPEC"), "X:\\SHELL.COM");
  if (saved)
    setenv("COMSPEC", keep.c_str(), 1);
  else
    unsetenv("COMSPEC");
  EXPECT_NE(dos::ProgramPath().find("platform_test"), std::string::npos);
}

}  // namespace

namespace {

// The last failure: an error exit names the operation that failed with
// the code it reports (a file that never opened, 103 to 105, whatever code
// its open gave), once.
TEST(LastFailure, IsNamedOnlyForItsOwnCode) {
  TempDir d;
  int fd = -1;
  ASSERT_EQ(dos::Open(d / "none/LIST.BBS", dos::OpenMode::Read, fd),
            dos::kPathNotFound);
  dos::Failure f = dos::LastFailure();
  EXPECT_EQ(f.path, d / "none/LIST.BBS");
  EXPECT_EQ(f.reason, "No such file or directory");
  const struct {
    int code;
    bool named;
  } cases[] = {{dos::kAccessDenied, false},
               {dos::kPathNotFound, true},
               {dos::kNotOpenOutput, true},
               {dos::kNotOpen, true}};
  for (const auto& c : cases) {
    dos::SetLastFailure(f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos::NoteLastFailure(c.code), c.named) << c.code;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.named
                       ? "tulvek: " + f.path + ": No such file or directory\n"
                       : "")
        << c.code;
  }
  // Once named, it is forgotten.
  EXPECT_FALSE(dos::NoteLastFailure(dos::kPathNotFound));
}

// A failed write into the replacement of a list names the list.
TEST(LastFailure, AReplacementStandsForItsList) {
  TempDir d;
  WriteFile(d / "FILES.BBS", "old\r\n");
  int fd = -1;
  dos::Replacement r;
  ASSERT_EQ(dos::CreateReplacement(d / "FILES.BBS", fd, r), 0);
  dos::NoteFdFailure(fd, ENOSPC, dos::kDiskWrite);
  EXPECT_EQ(dos::LastFailure().path, d / "FILES.BBS");
  EXPECT_EQ(dos::LastFailure().reason, "No space left on device");
  EXPECT_EQ(dos::Close(fd), 0);
  dos::DropReplacement(r);
}

}  // namespace
