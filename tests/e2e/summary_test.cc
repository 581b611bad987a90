// --summary: after each area one line on standard error with what became
// of the files handed to the import, also for an area that a stop ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Count;
using testsupport::NameLine;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

void Zip(const TempDir& d, const std::string& zip, const std::string& member,
         const std::string& text = "An archive with words\r\n") {
  testsupport::MakeZip(zip, {{member, text}}, d / "zipwork");
}

std::string Line(const std::string& dir, const std::string& figures) {
  return "tulvek: " + dir + ": " + figures + "\n";
}

struct Area : testsupport::ScratchArea {
  std::vector<std::string> Argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {testsupport::Tulvek(), "--summary"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  Options Opt() const { return opt; }
};

// Every outcome once or twice; what the filters pass over is not counted.
// An entry written again as the list holds it is unchanged.
TEST(Summary, CountsEachOutcome) {
  Area a;
  Zip(a.d, a.area + "/ADDED.ZIP", "FILE_ID.DIZ");
  Zip(a.d, a.area + "/REPLACED.ZIP", "FILE_ID.DIZ");
  Zip(a.d, a.area + "/SAME.ZIP", "FILE_ID.DIZ");
  Zip(a.d, a.area + "/KEPT.ZIP", "README.TXT");
  Zip(a.d, a.area + "/NODESC.ZIP", "README.TXT");
  WriteFile(a.area + "/NOTES.TXT", "not an archive\r\n");
  WriteFile(a.area + "/BROKEN.ZIP", "not an archive either\r\n");
  WriteFile(a.area + "/LSTBROKE.ZIP", "a listed one that broke\r\n");
  Zip(a.d, a.area + "/SKIPPED.ZIP", "FILE_ID.DIZ");
  fs::create_directories(a.area + "/SUBDIR");
  const std::string old = NameLine("REPLACED.ZIP", "old words") +
                          NameLine("SAME.ZIP", "An archive with words") +
                          std::string(14, ' ') + "\r\n" +
                          NameLine("KEPT.ZIP", "old words") +
                          NameLine("LSTBROKE.ZIP", "old words");
  WriteFile(a.area + "/FILES.BBS", old);
  WriteFile(a.d / "TULVEK.CFG", "DONTADOPT = SKIPPED.ZIP\r\n");
  Result r =
      testsupport::Run(a.Argv({"--config=" + a.d / "TULVEK.CFG"}), a.Opt());
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  std::string last = r.err.substr(r.err.rfind("tulvek: "));
  EXPECT_EQ(last, Line(a.area,
                       "8 files: 1 added, 1 replaced, 1 unchanged, 1 kept, "
                       "2 without description, 2 failed"));

  // Without --summary nothing of it is said. A run with /N hands over only
  // what the list lacks: the archive that failed unlisted.
  Result plain = testsupport::Run({testsupport::Tulvek(), "/N"}, a.Opt());
  EXPECT_EQ(plain.err.find(" files: "), std::string::npos) << plain.err;
  Result retry = testsupport::Run(
      a.Argv({"--config=" + a.d / "TULVEK.CFG", "/N"}), a.Opt());
  EXPECT_EQ(retry.err.substr(retry.err.rfind("tulvek: ")),
            Line(a.area,
                 "1 files: 0 added, 0 replaced, 0 unchanged, 0 kept, 0 without "
                 "description, 1 failed"));
}

// The error exit and the runtime-error stop end the line with their code.
TEST(Summary, AnAreaEndedByAnErrorStillGetsItsLine) {
  {
    Area a;
    Zip(a.d, a.area + "/A.ZIP", "FILE_ID.DIZ");
    WriteFile(a.d / "TULVEK.CFG", "WORKPATH = " + a.d / "nowork\r\n");
    Result r =
        testsupport::Run(a.Argv({"--config=" + a.d / "TULVEK.CFG"}), a.Opt());
    ASSERT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_EQ(
        r.err.substr(r.err.rfind("tulvek: ")),
        Line(a.area,
             "0 files: 0 added, 0 replaced, 0 unchanged, 0 kept, 0 without "
             "description, 0 failed, stopped: 3"));
  }
  {
    Area a;
    testsupport::SmallDisk disk(a.d / "disk", 64 * 1024);
    if (!disk.ok()) GTEST_SKIP() << "no tmpfs may be mounted here";
    Zip(a.d, a.area + "/A.ZIP", "FILE_ID.DIZ");
    disk.Fill();
    Result r =
        testsupport::Run(a.Argv({"/P" + a.d / "disk/FILES.BBS"}), a.Opt());
    ASSERT_EQ(r.exit_code, 101) << r.out << r.err;
    // Stopped before its list was written: it reports what it wrote.
    EXPECT_EQ(r.err.substr(r.err.rfind("tulvek: ")),
              Line(a.area,
                   "0 files: 0 added, 0 replaced, 0 unchanged, 0 kept, 0 "
                   "without description, 0 failed, stopped: 101"));
  }
}

// A stop signal while the second archive is extracted: the first counts.
TEST(Summary, AnAreaEndedByAStopSignalGetsItsLine) {
  Area a;
  Zip(a.d, a.area + "/A.ZIP", "FILE_ID.DIZ");
  Zip(a.d, a.area + "/B.ZIP", "FILE_ID.DIZ");
  Options o = a.Opt();
  o.env = testsupport::PauseAt(a.d.path(), "import.extract");
  testsupport::Background run(a.Argv({}), o);
  ASSERT_TRUE(testsupport::Reached(a.d.path(), "import.extract"));
  testsupport::Release(a.d.path(), "import.extract");
  ASSERT_TRUE(testsupport::Reached(a.d.path(), "import.extract"));
  kill(run.pid(), SIGTERM);
  testsupport::Release(a.d.path(), "import.extract");
  Result r = run.Wait();
  ASSERT_EQ(r.exit_code, 255) << r.out << r.err;
  EXPECT_EQ(r.err,
            Line(a.area,
                 "1 files: 1 added, 0 replaced, 0 unchanged, 0 kept, 0 without "
                 "description, 0 failed, stopped: 255"));
}

// ESC typed while the walk runs: the archives handled so far, and ESC.
TEST(Summary, AnAreaEndedByEscGetsItsLine) {
  Area a;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/A%03d.ZIP", i);
    Zip(a.d, a.area + name, "FILE_ID.DIZ");
  }
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "TERM=dumb"};
  for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
  // Each archive is held at its extraction until the test has seen it
  // announced, so that the run cannot get ahead of the ESC typed at the
  // fifth.
  const std::string sync = a.d / "sync";
  std::filesystem::create_directories(sync);
  for (const auto& [k, v] : testsupport::PauseAt(sync, "import.extract"))
    env.push_back(k + "=" + v);
  testsupport::EscAtArchive esc{sync};
  Result r = testsupport::RunOnTerminal(
      a.Argv({"*.ZIP"}), a.area, env,
      [&](const std::string& out) { return esc(out); });
  ASSERT_FALSE(esc.lost) << r.out;
  ASSERT_TRUE(esc.sent) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  int n = Count(r.out, " Now...processing... ");
  ASSERT_LT(n, 100);
  std::string want = "tulvek: " + a.area + ": " + std::to_string(n) +
                     " files: " + std::to_string(n) +
                     " added, 0 replaced, 0 unchanged, 0 kept, 0 without "
                     "description, 0 "
                     "failed, stopped: ESC";
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
}

}  // namespace
