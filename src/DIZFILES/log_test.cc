#include <gtest/gtest.h>

#include "DIZFILES/dizfiles.h"
#include "support/harness.h"

namespace {

using testsupport::InChild;
using testsupport::ReadFile;
using testsupport::TempDir;

const char kLine[] =
    "I have problems to handle a file.. please check path and filenames!!!\r\n";

TEST(Ferror, WithoutALogOnlyTheConsoleLine) {
  auto r = InChild([] {
    DizFiles::logname = "";
    DizFiles::Ferror(5);
  });
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, kLine);
}

TEST(Ferror, WritesItsRecordAndClosesTheLog) {
  TempDir d;
  auto r = InChild([&] {
    DizFiles::logname = d / "TULVEK.LOG";
    rt::Assign(DizFiles::Flog, DizFiles::logname);
    rt::Rewrite(DizFiles::Flog);
    rt::WriteLn(DizFiles::Flog, "...Processing file : A.ZIP");
    DizFiles::Ferror(2);
  });
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, kLine);
  EXPECT_EQ(ReadFile(d / "TULVEK.LOG"),
            "...Processing file : A.ZIP\r\n...end with EROOR #2\r\n");
}

TEST(Ferror, LogThatFailedToOpenEndsWith105) {
  TempDir d;
  auto r = InChild([&] {
    DizFiles::logname = d / "nodir/TULVEK.LOG";
    rt::Assign(DizFiles::Flog, DizFiles::logname);
    int code = 0;
    {
      rt::ChecksOff off;
      rt::Rewrite(DizFiles::Flog);
      code = rt::IOResult();
    }
    DizFiles::Ferror(code);
  });
  EXPECT_EQ(r.exit_code, 105);
  EXPECT_EQ(r.out.substr(0, sizeof kLine - 1), kLine);
  EXPECT_EQ(r.out.substr(sizeof kLine - 1, 18), "Runtime error 105 ");
}

}  // namespace
