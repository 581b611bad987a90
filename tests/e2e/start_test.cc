// Program start: interpreter lookup, banner, configuration file, command
// line, help screen and run summary, compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "support/sample_cfg.h"
#include "support/screens.h"

namespace {

using namespace testsupport;

// What a run prints after kBanner with no settings at all. It is compared byte for byte, so the
// mix of "\n\r" and "\r\n" and the blanks left by unset values count. An unset path has no line
// here: the Workpath, Archiver path and FILES.BBS path lines appear only once a setting fills
// them.
const std::string kDefaultSummary =
    "\n\rFILES&PATH:\r\n"
    "FILES.BBS name = FILES.BBS   LogFile = \r\n"
    "\n\rALLIGNEMENT:\r\n"
    "Line length = 78  Max Lines = 20  First Col = 14  Next Cols = 14\r\n"
    "\n\rSWITCHES:\r\n"
    "OnlyNewFiles[ ] TouchFiles[ ] AddToTop[ ] AddArcInfo[ ] DelGfxChars[ ]"
    "\n\r\n\rOTHER:\r\n"
    "Pre desc. char =   Download counter =   Matching files = *.*\r\n"
    "\r\n";

// A private copy of the program, an empty file area to run it in, and an
// empty drive C, so that nothing of the host answers for C:\COMMAND.COM.
class StartTest : public testing::Test {
 protected:
  void SetUp() override {
    prog_ = InstallCopy(tmp_ / "prog");
    mkdir(Area().c_str(), 0755);
    mkdir(DriveC().c_str(), 0755);
    opt_.cwd = Area();
    // "\x01unset" marks a variable that is to be absent, while "" leaves it set but empty;
    // CommandInterpreterLookup tells the two apart. With COMSPEC absent the lookup is satisfied by
    // the COMMAND.COM beside the program copy, so the other tests get past it.
    opt_.env["COMSPEC"] = "\x01unset";
    opt_.env["TULVEK_DRIVE_C"] = DriveC();
  }
  std::string Area() const { return tmp_ / "area"; }
  std::string DriveC() const { return tmp_ / "c"; }
  std::string ProgDir() const { return tmp_ / "prog"; }
  // Reads prog_ and opt_ at the time of the call, so a test changes either one first and then
  // runs. The arguments are taken by value because the program's own path is put in front of them.
  Result Tulvek(std::vector<std::string> args = {}) {
    args.insert(args.begin(), prog_);
    // The qualification is needed: inside the fixture a plain Run would find the member of
    // testing::Test instead.
    return testsupport::Run(args, opt_);
  }
  // gtest builds a new fixture for each test, so files moved or settings changed by one test do
  // not reach the next.
  TempDir tmp_;
  std::string prog_;
  Options opt_;
};

TEST_F(StartTest, DefaultSettings) {
  Result r = Tulvek();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + kDefaultSummary);
  EXPECT_EQ(r.err, "");
}

TEST_F(StartTest, SampleConfigurationFile) {
  std::string d = tmp_ / "d";
  // Parents stand before their children, since mkdir makes one level only and its result is not
  // checked here.
  for (const std::string& dir : {DriveC() + "/BBS", DriveC() + "/BBS/FILES",
                                 DriveC() + "/ARCHIVE", d, d + "/TEMP"})
    mkdir(dir.c_str(), 0755);
  // Drive D is mapped to a host directory as drive C is; the summary still shows the DOS form,
  // D:\TEMP\.
  opt_.env["TULVEK_DRIVE_D"] = d;
  WriteFile(ProgDir() + "/TULVEK.CFG", kSampleCfg);
  Result r = Tulvek();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(
      r.out,
      kBanner +
          "\n\rFILES&PATH:\r\n"
          "Workpath = D:\\TEMP\\\r\n"
          "Archiver path = C:\\ARCHIVE\\\r\n"
          "FILES.BBS path = C:\\BBS\\FILES\\\r\n"
          "FILES.BBS name = FILES.BBS   LogFile = C:\\BBS\\IMPORT.LOG\r\n"
          "\n\rALLIGNEMENT:\r\n"
          "Line length = 78  Max Lines = 15  First Col = 14  Next Cols = 16\r\n"
          "\n\rSWITCHES:\r\n"
          "OnlyNewFiles[x] TouchFiles[x] AddToTop[ ] AddArcInfo[x] "
          "DelGfxChars[ ]"
          "\n\r\n\rOTHER:\r\n"
          "Pre desc. char = | Download counter = [00]  Matching files = *.*\r\n"
          "Ignoring files older than 30 days!\r\n"
          "\r\n");
}

// The file is looked for beside the program whatever the program is called,
// in any letter case, and nowhere else.
TEST_F(StartTest, ConfigurationFileBesideTheProgramOnly) {
  // The copy stays in the same directory, so the COMMAND.COM there serves it too.
  CopyFile(prog_, ProgDir() + "/renamed");
  prog_ = ProgDir() + "/renamed";
  // The walk is kept away from the decoy in the file area.
  WriteFile(ProgDir() + "/tulvek.cfg",
            "IGNOREOLDER=1\r\nWRAPCHAR=\x01\r\nDELETEGFXCHARS\r\nDONTADOPT="
            "TULVEK.CFG\r\n");
  // The decoy: had it been read, the summary would show AddToTop[x].
  WriteFile(Area() + "/TULVEK.CFG", "ADDTOTOP\r\n");
  Result r = Tulvek();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(
      r.out,
      kBanner +
          "\n\rFILES&PATH:\r\n"
          "FILES.BBS name = FILES.BBS   LogFile = \r\n"
          "\n\rALLIGNEMENT:\r\n"
          "Line length = 78  Max Lines = 20  First Col = 14  Next Cols = 14\r\n"
          "\n\rSWITCHES:\r\n"
          "OnlyNewFiles[ ] TouchFiles[ ] AddToTop[ ] AddArcInfo[ ] "
          "DelGfxChars[x]"
          "\n\r\n\rOTHER:\r\n"
          "Pre desc. char = \x01 Download counter =   Matching files = *.*\r\n"
          "Ignoring files older than 1 days!\r\n"
          "\r\n");
}

TEST_F(StartTest, CommandLineOverridesTheFile) {
  WriteFile(ProgDir() + "/TULVEK.CFG",
            "TOUCHFILES\r\nADDTOTOP\r\nFILESBBSNAME=CFG.BBS\r\n");
  // Traced: /t- clears the file's TOUCHFILES, while ADDTOTOP, not mentioned here, stays on. /a
  // sets AddArcInfo in lower case. /Pd:files.lst splits into path "d:" and name "files.lst", which
  // replaces CFG.BBS. Of /n and /N- the later wins, and so does *.ARJ over *.ZIP. /X and the bare
  // / change nothing.
  Result r = Tulvek(
      {"/t-", "*.ZIP", "/a", "/X", "/", "/Pd:files.lst", "/n", "/N-", "*.ARJ"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(
      r.out,
      kBanner +
          "\n\rFILES&PATH:\r\n"
          "FILES.BBS path = d:\r\n"
          "FILES.BBS name = files.lst   LogFile = \r\n"
          "\n\rALLIGNEMENT:\r\n"
          "Line length = 78  Max Lines = 20  First Col = 14  Next Cols = 14\r\n"
          "\n\rSWITCHES:\r\n"
          "OnlyNewFiles[ ] TouchFiles[ ] AddToTop[x] AddArcInfo[x] "
          "DelGfxChars[ ]"
          "\n\r\n\rOTHER:\r\n"
          "Pre desc. char =   Download counter =   Matching files = *.ARJ\r\n"
          "\r\n");
  // Two masks: the shell has probably expanded one.
  EXPECT_NE(r.err.find("2 file masks"), std::string::npos) << r.err;
}

TEST_F(StartTest, UnknownSwitchesChangeNothing) {
  Result r = Tulvek({"/X", "/", "/-", "/1"});
  EXPECT_EQ(r.exit_code, 0);
  // The default summary also shows that none of these words was taken for the file mask, which is
  // still *.*.
  EXPECT_EQ(r.out, kBanner + kDefaultSummary);
  EXPECT_EQ(r.err, "");
}

TEST_F(StartTest, HelpScreenEndsTheRunAfterTheBanner) {
  // Only the first list spells out its type: the element type of the range is deduced from it, and
  // the bare braces convert to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/N", "/?"}, {"/?"}, {"*.ZIP", "/?", "/T"}}) {
    Result r = Tulvek(args);
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.out, kBanner + kHelp) << testing::PrintToString(args);
  }
  // --help is taken before the banner: the help screen, then the options
  // (options_test.cc has them).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"*.ZIP", "/N", "--help"}}) {
    Result r = Tulvek(args);
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.out.substr(0, kHelp.size()), kHelp)
        << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
  // The batch walk did not run: it would have made its temporary directory.
  EXPECT_FALSE(Exists(Area() + "/T"));
}

// The Linux options are taken before the interpreter lookup and the
// banner: they work without any COMMAND.COM, and an unknown one is never
// the mask.
TEST_F(StartTest, LinuxOptionsComeFirst) {
  // COMSPEC is unset and drive C is empty, so from here on a run that gets as far as the lookup
  // must fail. The plain run at the end proves it with exit code 2, which gives the results before
  // it their meaning.
  rename((ProgDir() + "/COMMAND.COM").c_str(), (tmp_ / "COMMAND.AWAY").c_str());
  Result v = Tulvek({"*.ZIP", "--version", "/?"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "tulvek 0.9\n");
  EXPECT_EQ(v.err, "");
  // Long options are case-sensitive, unlike the slash switches: --Version is unknown. --config
  // fails both with no word after it and with an empty value, and an unknown option after --help
  // still wins over the help screen.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"},
        {"*.ZIP", "--Version"},
        {"--config"},
        {"--config="},
        {"--help", "--x"}}) {
    Result r = Tulvek(args);
    EXPECT_EQ(r.exit_code, 64) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
    // The leading "\n" requires the usage text to start a line of its own after the message.
    EXPECT_NE(r.err.find("\nUsage: tulvek [--config=FILE]"), std::string::npos)
        << r.err;
  }
  // Without the options the lookup runs as before.
  Result r = Tulvek();
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(Exists(Area() + "/T"));
}

// --config names the file for one run, in place of the one beside the
// program; a file that does not open ends the run before the banner.
TEST_F(StartTest, ConfigOptionNamesTheFile) {
  // Must leave no trace: AddToTop[ ] in the expected summary shows that the named file replaces
  // this one and is not merged with it.
  WriteFile(ProgDir() + "/TULVEK.CFG", "ADDTOTOP\r\n");
  WriteFile(tmp_ / "area1.cfg", "MAXLINES 5\r\nTOUCHFILES\r\n");
  const std::string summary =
      "\n\rFILES&PATH:\r\n"
      "FILES.BBS name = FILES.BBS   LogFile = \r\n"
      "\n\rALLIGNEMENT:\r\n"
      "Line length = 78  Max Lines = 5  First Col = 14  Next Cols = 14\r\n"
      "\n\rSWITCHES:\r\n"
      "OnlyNewFiles[ ] TouchFiles[x] AddToTop[ ] AddArcInfo[ ] DelGfxChars[ ]"
      "\n\r\n\rOTHER:\r\n"
      "Pre desc. char =   Download counter =   Matching files = *.*\r\n"
      "\r\n";
  // The value may be joined by "=" or be the next word, which is then not taken for a mask. In the
  // last list /t- and then /t leave TouchFiles on, as the file has it, so one summary fits all
  // three.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--config=" + (tmp_ / "area1.cfg")},
        {"--config", tmp_ / "area1.cfg"},
        {"*.*", "--config", tmp_ / "area1.cfg", "/t-", "/t"}}) {
    Result r = Tulvek(args);
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.out, kBanner + summary) << testing::PrintToString(args);
  }
  // A path that cannot be opened and the reason expected in parentheses. A missing file and a
  // missing directory are told apart; the last case names a directory that exists, which is
  // reported as access denied.
  struct Bad {
    std::string path, why;
  } bad[] = {
      {tmp_ / "missing.cfg", "no such file"},
      {tmp_ / "nodir/area.cfg", "no such directory"},
      {tmp_.path(), "access denied"},
  };
  for (const Bad& b : bad) {
    Result r = Tulvek({"--config=" + b.path});
    EXPECT_EQ(r.exit_code, 66) << b.path;
    EXPECT_EQ(r.out, "") << b.path;
    EXPECT_EQ(r.err, "tulvek: cannot open the configuration file " + b.path +
                         " (" + b.why + ")\n");
  }
  EXPECT_FALSE(Exists(Area() + "/T"));
}

TEST_F(StartTest, CommandInterpreterLookup) {
  const std::string msg = "Can not find COMMAND.COM.. Please set COMSPEC!\r\n";
  // Empty files are enough, since the lookup asks only whether the name is there. The leading dot
  // makes the second one hidden.
  WriteFile(tmp_ / "SHELL.COM", "");
  WriteFile(tmp_ / ".HIDDEN.COM", "");
  struct Row {
    const char* what;
    std::string comspec;  // "\x01unset": not set
    bool dos_dir_has_it, drive_c_has_it;
    bool found;
  };
  // A COMSPEC that is set, even to nothing, rules out the DOS directory: a missing file with none
  // on C: fails although COMMAND.COM lies beside the program. Only when COMSPEC is not set is that
  // directory tried, and then C:. A path whose directory is missing passes the lookup, and a
  // hidden file counts as missing.
  const Row rows[] = {
      {"an existing file", tmp_ / "SHELL.COM", true, false, true},
      {"a missing file, none on C:", tmp_ / "NOPE.COM", true, false, false},
      {"a missing file, one on C:", tmp_ / "NOPE.COM", true, true, true},
      {"a file in a missing directory", tmp_ / "NODIR/COMMAND.COM", true, false,
       true},
      {"a hidden file", tmp_ / ".HIDDEN.COM", true, false, false},
      {"set empty, none on C:", "", true, false, false},
      {"set empty, one on C:", "", true, true, true},
      {"not set: the DOS directory's", "\x01unset", true, false, true},
      {"not set, none in the DOS directory, one on C:", "\x01unset", false,
       true, true},
      {"not set, none anywhere", "\x01unset", false, false, false},
  };
  for (const Row& row : rows) {
    opt_.env["COMSPEC"] = row.comspec;
    std::string dosdir = ProgDir() + "/COMMAND.COM",
                away = tmp_ / "COMMAND.AWAY";
    // Each row changes the disk for itself and undoes it at the end of the loop body. The checks
    // between are EXPECT, not ASSERT, so a failing row still reaches the undoing and the later
    // rows start clean.
    if (!row.dos_dir_has_it) rename(dosdir.c_str(), away.c_str());
    if (row.drive_c_has_it) WriteFile(DriveC() + "/COMMAND.COM", "");
    Result r = Tulvek();
    if (row.found) {
      EXPECT_EQ(r.exit_code, 0) << row.what;
      EXPECT_EQ(r.out, kBanner + kDefaultSummary) << row.what;
    } else {
      EXPECT_EQ(r.exit_code, 2) << row.what;
      // The message stands alone on standard output: a failed lookup ends the run before the
      // banner.
      EXPECT_EQ(r.out, msg) << row.what;
    }
    if (row.found) {
      EXPECT_EQ(r.err, "") << row.what;
    } else {
      // Standard error says where the program looked.
      std::string cfound = "tulvek: cannot find COMMAND.COM: ";
      // rfind with position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(r.err.rfind(cfound, 0), 0u) << row.what << r.err;
      EXPECT_NE(r.err.find("there is no " + DriveC() + "/COMMAND.COM\n"),
                std::string::npos)
          << row.what << r.err;
      // Only a COMSPEC with a path in it is quoted in the message; the empty and the unset rows
      // have none to name. That leaves the NOPE.COM and .HIDDEN.COM rows.
      if (!row.comspec.empty() && row.comspec[0] != '\x01') {
        EXPECT_NE(r.err.find("COMSPEC names " + row.comspec + ","),
                  std::string::npos)
            << row.what << r.err;
      }
    }
    if (!row.dos_dir_has_it) rename(away.c_str(), dosdir.c_str());
    if (row.drive_c_has_it) remove((DriveC() + "/COMMAND.COM").c_str());
  }
}

}  // namespace
