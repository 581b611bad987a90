#include <gtest/gtest.h>

#include "DIZFILES/dizfiles.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

using testsupport::InChild;
using testsupport::ReadFile;
using testsupport::TempDir;

TEST(Ferror, WithoutALogOnlyTheConsoleLine) {
  auto r = InChild([] {
    DizFiles::logname = "";
    DizFiles::Ferror(5);
  });
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, testsupport::kErrorExit);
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
  EXPECT_EQ(r.out, testsupport::kErrorExit);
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
  EXPECT_EQ(r.out.substr(0, testsupport::kErrorExit.size()),
            testsupport::kErrorExit);
  EXPECT_EQ(r.out.substr(testsupport::kErrorExit.size(), 18),
            "Runtime error 105 ");
}

}  // namespace
