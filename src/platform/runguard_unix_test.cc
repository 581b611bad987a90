/*
 * Checks which paths count as relative, which search path entries survive and which programs the
 * area rule refuses. The functions under test read TULVEK_PATH and TULVEK_AREA from the process
 * environment, so the tests set these through a scoped guard that restores them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/dos.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Sets a variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied, since the setenv below may invalidate the text getenv points to.
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was unset, which the destructor keeps apart from a variable set to "".
  std::optional<std::string> old_;
};

TEST(RunGuard, RelativeDosPaths) {
  struct Case {
    const char* path;
    bool relative;
  } cases[] = {
      {"COMMAND.COM", true},
      {"BIN\\", true},
      {"..\\X", true},
      {".", true},
      {"1:\\X", true},
      {"\\X", false},
      {"/usr/bin/x", false},
      {"C:\\COMMAND.COM", false},
      {"c:X", false},
      {"", false},  // the empty text is no path: "not set"
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos::IsRelativeDosPath(c.path), c.relative) << c.path;
}

TEST(RunGuard, SearchPathKeepsAbsoluteEntriesOnly) {
  {
    // ".", "bin" and "../c" are relative and the "" between the colons is skipped; "/b/" keeps its
    // trailing slash.
    ScopedEnv p("TULVEK_PATH", ".:/a::bin:/b/:../c");
    EXPECT_EQ(dos::ProgramSearchPath(),
              (std::vector<std::string>{"/a", "/b/"}));
  }
  {
    ScopedEnv p("TULVEK_PATH", ".");  // nothing left: nothing is searched
    EXPECT_TRUE(dos::ProgramSearchPath().empty());
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv p("TULVEK_PATH", unset);
    EXPECT_EQ(dos::ProgramSearchPath(),
              std::vector<std::string>{dos::DosDirectory()});
  }
}

TEST(RunGuard, SetAreaHoldsTheRealPath) {
  TempDir d;
  ASSERT_EQ(mkdir((d / "area").c_str(), 0755), 0);
  ASSERT_EQ(symlink((d / "area").c_str(), (d / "link").c_str()), 0);
  WriteFile(d / "PROG", "");
  // Also undoes the value SetArea writes into the environment below.
  ScopedEnv a("TULVEK_AREA", nullptr);
  EXPECT_TRUE(dos::MayRun(d / "link/PROG"));  // no area set: no refusal
  dos::SetArea(d / "link");
  char* real = realpath((d / "area").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_STREQ(std::getenv("TULVEK_AREA"), real);
  std::free(real);
  EXPECT_TRUE(dos::MayRun(d / "PROG"));
  // The real path continues with 'X' where Within wants '/' or the end, so a bare prefix match is
  // not enough.
  ASSERT_EQ(mkdir((d / "areaX").c_str(), 0755), 0);  // a name that begins alike
  WriteFile(d / "areaX/PROG", "");
  EXPECT_TRUE(dos::MayRun(d / "areaX/PROG"));
  WriteFile(d / "area/PROG", "");
  EXPECT_FALSE(dos::MayRun(d / "link/PROG"));
  EXPECT_FALSE(dos::MayRun(d / "gone/PROG"));  // cannot tell: not run
}

}  // namespace
