// The built archivers' command lines: the usage each name gives for a call it
// does not take, and the personality chosen by the name it runs under.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_util.h"
#include "support/totals_reading.h"

namespace {

using namespace testutil;

TEST(archiver_usage, WrongCallsGetUsage) {
  TempDir cwd;
  CopyProgram(Prog("PKUNZIP.EXE"), cwd / "UNZIP.EXE");
  std::vector<std::vector<std::string>> calls = {
      {Prog("PKUNZIP.EXE")},
      {Prog("PKUNZIP.EXE"), "-vb"},
      {Prog("PKUNZIP.EXE"), "l", "A.ZIP"},
      {Prog("PKUNZIP.EXE"), "-o", "A.ZIP"},
      {Prog("PKUNZIP.EXE"), "-vb", "A.ZIP", "B"},
      {Prog("ARJ.EXE"), "l", "A.ARJ"},
      {Prog("ARJ.EXE"), "-vb", "A.ARJ"},
      {Prog("LHA.EXE"), "l", "A.LZH"},
      {Prog("LHA.EXE"), "x", "/m-", "A.LZH", "B"},
      {Prog("ARC.EXE"), "l", "-y", "A.ARC"},
      {Prog("ZOO.EXE"), "e", "A.ZOO", "B"},
      {Prog("UNRAR.EXE"), "x", "A.RAR", "B"},
      {Prog("7Z.EXE"), "l", "-y", "A.7Z"},
      {Prog("PAK.EXE"), "eO", "A.PAK", "B"},
      {cwd / "UNZIP.EXE", "-vb", "A.ZIP"},
  };
  for (const auto& c : calls) {
    Result r = RunIn(cwd.path(), c);
    EXPECT_NE(r.code, 0) << c.back();
    EXPECT_FALSE(r.err.empty()) << c.back();
    EXPECT_EQ(r.out, "");
  }
}

// Each archiver's usage, as its DOS program's command words are written, and
// the one message for a name that is no archiver's.
TEST(archiver_usage, UsageOfEachArchiverWordForWord) {
  TempDir cwd;
  CopyProgram(Prog("PKUNZIP.EXE"), cwd / "UNZIP.EXE");
  const struct {
    std::string program;
    std::string err;
  } cases[] = {
      {Prog("PKUNZIP.EXE"),
       "usage: PKUNZIP -vb archive | PKUNZIP -o archive member\n"},
      {Prog("ARJ.EXE"), "usage: ARJ l -y archive | ARJ e -y archive member\n"},
      {Prog("LHA.EXE"),
       "usage: LHA l /m- archive | LHA e /m- archive member\n"},
      {Prog("ARC.EXE"), "usage: ARC l archive | ARC e archive member\n"},
      {Prog("ZOO.EXE"), "usage: ZOO l archive | ZOO eO archive member\n"},
      {Prog("UNRAR.EXE"), "usage: UNRAR l archive | UNRAR e archive member\n"},
      {Prog("7Z.EXE"), "usage: 7Z l archive | 7Z e archive member\n"},
      {Prog("PAK.EXE"), "usage: PAK l archive | PAK e archive member\n"},
      {cwd / "UNZIP.EXE",
       "this program runs as PKUNZIP, ARJ, LHA, ARC, ZOO, UNRAR, 7Z or PAK\n"},
  };
  for (const auto& c : cases) {
    Result r = RunIn(cwd.path(), {c.program, "x"});
    EXPECT_EQ(r.code, 2) << c.program;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// The paths of the tools are a test build's knob: the installed archiver
// runs /usr/bin/arj whatever the environment says.
TEST(archiver_usage, InstalledProgramTakesNoToolFromTheEnvironment) {
  SKIP_WITHOUT_FIXTURES("T.ARJ");
  std::string installed =
      std::filesystem::path(kBuild).parent_path().parent_path() / "ARJ.EXE";
  if (!std::filesystem::exists(installed))
    GTEST_SKIP() << "no installed build's ARJ.EXE at " << installed;
  TempDir cwd;
  Result r =
      RunIn(cwd.path(), {installed, "e", "-y", FixturePath("T.ARJ"), "t.txt"},
            {"TULVEK_ARJ=/nonexistent/arj"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{"t.txt"});
}

TEST(archiver_usage, PersonalityByNameInAnyCase) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH");
  TempDir cwd;
  CopyProgram(Prog("LHA.EXE"), cwd / "pkunzip.exe");
  CopyProgram(Prog("LHA.EXE"), cwd / "Lha");
  Result pk = RunIn(FixturesDir(), {cwd / "pkunzip.exe", "-vb", "LHA255E.LZH"});
  ASSERT_EQ(pk.code, 0) << pk.err;
  bool crlf;
  EXPECT_EQ(ReadTotals(DosLines(pk.out, crlf).back()).rule, 1);
  Result lha = RunIn(FixturesDir(), {cwd / "Lha", "l", "/M-", "LHA255E.LZH"});
  ASSERT_EQ(lha.code, 0) << lha.err;
  EXPECT_EQ(ReadTotals(DosLines(lha.out, crlf).back()).rule, 2);
}

}  // namespace
