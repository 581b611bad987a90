// ESC typed on the terminal while a run walks many archives: the run ends
// between two archives, with the list whole, the temporary directory gone
// and the log closed with its end line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/area.h"
#include "support/harness.h"

namespace {

using testsupport::Count;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(Esc, PressedWhileTheWalkRunsEndsItBetweenTwoArchives) {
  TempDir d;
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG", "LOGFILE = RUN.LOG\r\n");
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  const std::string diz = "An archive of the area\r\nand its second line\r\n";
  const int kArchives = 200;
  for (int i = 0; i < kArchives; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/A%03d.ZIP", i);
    testsupport::MakeZip(area + name, {{"FILE_ID.DIZ", diz}}, d / "zipwork");
  }

  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "TERM=dumb"};
  for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
  // The run is held at each archive's extraction until the test has seen
  // it announced, so that it cannot get ahead of the typed ESC: ESC is
  // typed at the fifth, before the sixth is let go.
  for (const auto& [k, v] : testsupport::PauseAt(d.path(), "import.extract"))
    env.push_back(k + "=" + v);
  testsupport::EscAtArchive esc{d.path()};
  testsupport::Result r = testsupport::RunOnTerminal(
      {prog, "*.ZIP"}, area, env,
      [&](const std::string& out) { return esc(out); });
  const std::string& out = r.out;
  ASSERT_FALSE(esc.lost) << out;
  ASSERT_TRUE(esc.sent) << out;
  EXPECT_EQ(r.exit_code, 0) << out;

  int processed = Count(out, " Now...processing... ");
  EXPECT_GE(processed, 5);
  EXPECT_LT(processed, kArchives) << "the walk did not stop";
  // Every archive announced was handled whole, and no other.
  std::string list = ReadFile(area + "/FILES.BBS");
  EXPECT_EQ(Count(list, "An archive of the area\r\n"), processed) << list;
  EXPECT_EQ(Count(list, "              and its second line\r\n"), processed);
  EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
  EXPECT_FALSE(Exists(area + "/T"));
  std::string log = ReadFile(area + "/RUN.LOG");
  EXPECT_EQ(Count(log, "...Processing file : "), processed);
  EXPECT_EQ(log.substr(log.size() - 16), "...End TULVEK!\r\n") << log;
}

}  // namespace
