// LZH through lhasa, fed through a window of the archive's bytes: members
// whose headers and data lie past the first window, a member longer than
// the window, and an archive cut short.

#include <gtest/gtest.h>

#include "support/arcwriter.h"
#include "support/test_util.h"

namespace {

using namespace testutil;

TEST(archiver_lzh, MembersPastTheFirstRead) {
  TempDir src;
  // B crosses the first window's end, C is longer than a window, and the
  // description's header lies past both.
  const std::vector<testsupport::Member> members = {
      {"A.BIN", Noise(40000, 1)},
      {"B.BIN", Noise(40000, 2)},
      {"C.BIN", Noise(70000, 3)},
      {"FILE_ID.DIZ", "the last member\r\n"}};
  testsupport::WriteLzh(src / "BIG.LZH", members);
  Result l = RunIn(src.path(), {Prog("LHA.EXE"), "l", "/m-", "BIG.LZH"});
  ASSERT_EQ(l.code, 0) << l.err;
  for (const auto& m : members) {
    EXPECT_NE(l.out.find(m.name), std::string::npos) << m.name << "\n" << l.out;
    TempDir cwd;
    Result e = RunIn(cwd.path(), {Prog("LHA.EXE"), "e", "/m-",
                                  src.path() + "\\BIG.LZH", m.name});
    ASSERT_EQ(e.code, 0) << m.name << ": " << e.err;
    EXPECT_TRUE(ReadFile(cwd / m.name) == m.data) << m.name;
  }
  // Cut inside C: the listing and the last member are refused.
  WriteFile(src / "CUT.LZH", ReadFile(src / "BIG.LZH").substr(0, 100000));
  Result cut = RunIn(src.path(), {Prog("LHA.EXE"), "l", "/m-", "CUT.LZH"});
  EXPECT_NE(cut.code, 0);
  TempDir cwd;
  Result e = RunIn(cwd.path(), {Prog("LHA.EXE"), "e", "/m-",
                                src.path() + "\\CUT.LZH", "FILE_ID.DIZ"});
  EXPECT_NE(e.code, 0);
  EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{});
}

}  // namespace
