#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/settings_snapshot.h"

namespace DizCFG {
namespace {

class ReadParameterTest : public testing::Test {
 protected:
  void TearDown() override { saved_.Restore(); }
  static void Args(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ReadParameter(int(args.size()), argv.data());
  }
  SettingsSnapshot saved_;
};

TEST_F(ReadParameterTest, Arguments) {
  struct Row {
    std::vector<std::string> args;
    std::function<bool()> holds;
  };
  auto flags = [](bool n, bool t, bool g, bool a, bool f) {
    return Onlynewer == n && Touchfile == t && DELGfx == g && AddArcInfo == a &&
           AddToTop == f;
  };
  auto unchanged = [flags] {
    return flags(false, false, false, false, false) && FindArc == "*.*" &&
           Fbbsname == "FILES.BBS" && Fbbspath.empty();
  };
  const Row rows[] = {
      {{}, unchanged},
      {{"/N"}, [flags] { return flags(true, false, false, false, false); }},
      {{"/t"}, [flags] { return flags(false, true, false, false, false); }},
      {{"/G", "/a", "/F"},
       [flags] { return flags(false, false, true, true, true); }},
      {{"/N", "/N-"},
       [flags] { return flags(false, false, false, false, false); }},
      {{"/N-", "/N"},
       [flags] { return flags(true, false, false, false, false); }},
      {{"/Nx"}, [flags] { return flags(true, false, false, false, false); }},
      {{"/N-x"}, [] { return !Onlynewer; }},
      {{"/X"}, unchanged},
      {{"/"}, unchanged},
      {{"/-"}, unchanged},
      {{"//"}, unchanged},
      {{"*.ZIP"}, [] { return FindArc == "*.ZIP"; }},
      {{"*.ZIP", "*.ARJ"}, [] { return FindArc == "*.ARJ"; }},
      {{"C:\\FILES\\*.ZIP"}, [] { return FindArc == "C:\\FILES\\*.Z"; }},
      {{"foo.zip"}, [] { return FindArc == "foo.zip"; }},
      {{"/pC:\\BBS\\FILES.BBS"},
       [] { return Fbbspath == "C:\\BBS\\" && Fbbsname == "FILES.BBS"; }},
      {{"/Pd:files.lst"},
       [] { return Fbbspath == "d:" && Fbbsname == "files.lst"; }},
      {{"/PC:\\BBS"}, [] { return Fbbspath == "C:\\" && Fbbsname == "BBS"; }},
      // A later /P that names the list makes up for an earlier one that
      // gave none.
      {{"/PC:\\BBS\\", "/Pfiles.lst"},
       [] { return Fbbspath.empty() && Fbbsname == "files.lst"; }},
      {{"/Pfiles.lst"},
       [] { return Fbbspath.empty() && Fbbsname == "files.lst"; }},
      {{"/Pc:\\a\\x.bbs", "/Pd:\\b\\y.bbs"},
       [] { return Fbbspath == "d:\\b\\" && Fbbsname == "y.bbs"; }},
      {{"/P/srv/bbs/files.bbs"},
       [] { return Fbbspath == "/srv/bbs/" && Fbbsname == "files.bbs"; }},
      // A host path, held whole.
      {{"/P" + std::string(200, 'd') + "\\" + std::string(20, 'n')},
       [] {
         return Fbbspath == std::string(200, 'd') + "\\" &&
                Fbbsname == std::string(20, 'n');
       }},
  };
  for (const Row& r : rows) {
    SettingsSnapshot defaults;
    Args(r.args);
    EXPECT_TRUE(r.holds()) << testing::PrintToString(r.args);
    defaults.Restore();
  }
}

TEST_F(ReadParameterTest, SwitchesOverrideTheConfigurationFile) {
  Touchfile = AddToTop = true;
  Fbbspath = "C:\\CFG\\";
  Fbbsname = "CFG.BBS";
  Args({"/t-", "/F-", "/Pnew.bbs"});
  EXPECT_FALSE(Touchfile);
  EXPECT_FALSE(AddToTop);
  EXPECT_TRUE(Fbbspath.empty());
  EXPECT_EQ(Fbbsname, "new.bbs");
}

TEST_F(ReadParameterTest, SeveralMasksWarnOnStandardError) {
  testing::internal::CaptureStderr();
  Args({"*.ZIP"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  Args({"a.zip", "/N", "b.zip", "c.zip"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(FindArc, "c.zip");
  EXPECT_NE(err.find("3 file masks"), std::string::npos) << err;
  EXPECT_NE(err.find("c.zip"), std::string::npos) << err;
  EXPECT_NE(err.find("quote"), std::string::npos) << err;
}

// The list's name cannot be empty: the last /P decides, and the run ends
// as a usage error before anything is done.
TEST_F(ReadParameterTest, ListWithoutANameIsAUsageError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/PC:\\BBS\\"},
        {"/P"},
        {"/Pfiles.lst", "*.ZIP", "/Pd:"}}) {
    EXPECT_EXIT(Args(args), testing::ExitedWithCode(64),
                "tulvek: " + std::string(args.back() == "/P" ? "/P" : "") +
                    ".*: no file list name after the path")
        << testing::PrintToString(args);
  }
}

TEST_F(ReadParameterTest, HelpEndsTheRunWithExitCodeZero) {
  EXPECT_EXIT(Args({"/N", "/?", "/T"}), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace DizCFG
