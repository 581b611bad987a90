#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/links.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uid_t kOther = 65534;

// Where a path leads, link by link: the place reached, or the code, and
// whether a refused link was the cause.
TEST(Reach, FollowsOnlyTrustedLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links an owner";
  TempDir d;
  const std::string r = d.path();
  mkdir((d / "dir").c_str(), 0755);
  WriteFile(d / "dir/file", "x");
  auto link = [](const std::string& to, const std::string& at, uid_t uid) {
    ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0);
    ASSERT_EQ(lchown(at.c_str(), uid, uid), 0);
  };
  link("dir/file", d / "own", 0);
  link(d / "dir", d / "owndir", 0);
  link("file", d / "dir/foreign", kOther);
  link("../own", d / "dir/up", 0);
  link("loop2", d / "loop1", 0);
  link("loop1", d / "loop2", 0);
  link("nothing", d / "dangling", 0);
  struct Case {
    std::string path;
    dos::links::Last last;
    int code;
    std::string reached;  // dirpath/base
    bool exists, refused;
  } cases[] = {
      {r + "/dir/file", dos::links::Last::Follow, 0, r + "/dir/file", true,
       false},
      {r + "/own", dos::links::Last::Follow, 0, r + "/dir/file", true, false},
      {r + "/own", dos::links::Last::Keep, 0, r + "/own", true, false},
      {r + "/owndir/file", dos::links::Last::Follow, 0, r + "/dir/file", true,
       false},
      {r + "/dir/up", dos::links::Last::Follow, 0, r + "/dir/../dir/file", true,
       false},
      {r + "/dir/foreign", dos::links::Last::Follow, 5, "", false, true},
      // A refused link is not looked at where it is the entry itself.
      {r + "/dir/foreign", dos::links::Last::Keep, 0, r + "/dir/foreign", true,
       false},
      {r + "/loop1", dos::links::Last::Follow, 5, "", false, true},
      {r + "/dangling", dos::links::Last::Follow, 0, r + "/nothing", false,
       false},
      {r + "/none/file", dos::links::Last::Follow, 3, "", false, false},
      {r + "/dir/file/x", dos::links::Last::Follow, 3, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    dos::links::Place p;
    EXPECT_EQ(dos::links::Reach(c.path, c.last, p), c.code);
    EXPECT_EQ(p.refused, c.refused);
    if (c.code != 0) continue;
    EXPECT_EQ(p.path(), c.reached);
    EXPECT_EQ(p.exists, c.exists);
  }
}

}  // namespace
