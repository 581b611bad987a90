#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dircache.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

std::string Find(const std::string& dir, const std::string& name) {
  std::string found;
  return dos::dircache::FindNoCase(dir, name, found) ? found : "-";
}

// The listing is kept from the third look on; every change made since, by
// this process or by another, shows in the next answer.
TEST(DirCache, KeptListingFollowsEveryChange) {
  TempDir d;
  for (int i = 0; i < 50; ++i)
    WriteFile(d / ("A" + std::to_string(i) + ".ZIP"), "");
  const std::string dir = d.path();
  EXPECT_EQ(Find(dir, "fbbs.$$$"), "-");
  EXPECT_EQ(Find(dir, "FBBS.$$$"), "-");
  EXPECT_EQ(Find(dir, "a7.zip"), "A7.ZIP");  // kept from here on

  WriteFile(d / "Files.Bbs", "");
  EXPECT_EQ(Find(dir, "FILES.BBS"), "Files.Bbs");
  WriteFile(d / "FILES.bbs", "");
  EXPECT_EQ(Find(dir, "files.bbs"), "FILES.bbs");  // the first in byte order
  unlink((d / "FILES.bbs").c_str());
  EXPECT_EQ(Find(dir, "files.bbs"), "Files.Bbs");
  std::rename((d / "Files.Bbs").c_str(), (d / "list.bbs").c_str());
  EXPECT_EQ(Find(dir, "FILES.BBS"), "-");
  EXPECT_EQ(Find(dir, "LIST.BBS"), "list.bbs");

  // Another program's changes.
  ASSERT_EQ(testsupport::Run({"/bin/sh", "-c",
                              "touch \"$0/New.Zip\" && rm \"$0/A3.ZIP\"", dir})
                .exit_code,
            0);
  EXPECT_EQ(Find(dir, "NEW.ZIP"), "New.Zip");
  EXPECT_EQ(Find(dir, "a3.zip"), "-");

  // A directory made anew under the same name is read anew.
  mkdir((d / "T").c_str(), 0777);
  EXPECT_EQ(Find(d / "T", "ARCINFO"), "-");
  EXPECT_EQ(Find(d / "T", "ARCINFO"), "-");
  WriteFile(d / "T/arcinfo", "");
  EXPECT_EQ(Find(d / "T", "ARCINFO"), "arcinfo");
  unlink((d / "T/arcinfo").c_str());
  rmdir((d / "T").c_str());
  mkdir((d / "T").c_str(), 0777);
  WriteFile(d / "T/Arcinfo", "");
  EXPECT_EQ(Find(d / "T", "ARCINFO"), "Arcinfo");
  EXPECT_EQ(Find(d / "missing", "X"), "-");
}

}  // namespace
