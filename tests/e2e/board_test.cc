// One configuration file for a whole board: AREA sections, --board, and the
// section a run in one area takes; the notes and log records of a run of
// several areas; --summary=changes; settings that are host paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

using testsupport::Count;
using testsupport::Exists;
using testsupport::GoodEntry;
using testsupport::kGoodDiz;
using testsupport::kUsage;
using testsupport::NameLine;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kCont(13, ' ');  // a continuation line before its wrap text

// The counts of a summary line, all but the first four given.
std::string Figures(int n, int added, int unchanged, int failed) {
  return std::to_string(n) + " files: " + std::to_string(added) +
         " added, 0 replaced, " + std::to_string(unchanged) +
         " unchanged, 0 kept, 0 without description, " +
         std::to_string(failed) + " failed";
}

class Board : public testing::Test {
 protected:
  std::string Root() const { return tmp_ / "board"; }
  std::string Cfg() const { return tmp_ / "board.cfg"; }
  void Dir(const std::string& d) { mkdir((Root() + "/" + d).c_str(), 0777); }
  // An archive holding FILE_ID.DIZ with these bytes.
  void Zip(const std::string& path, const std::string& diz = kGoodDiz) {
    testsupport::MakeRawZip(Root() + "/" + path, {{"FILE_ID.DIZ", diz}});
  }
  Result Tulvek(std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), testsupport::Tulvek());
    Options o;
    o.cwd = cwd;
    return testsupport::Run(args, o);
  }
  void SetUp() override { mkdir(Root().c_str(), 0777); }
  TempDir tmp_;
};

// Three areas, each with settings of its own on top of the lines before the
// first AREA: lists append (DONTADOPT), switches set (ADDONLYNEW), single
// values are replaced (MAXLINES, FILESBBSNAME, DLCOUNTER, WRAPCHAR). A
// relative AREA is taken from the starting directory, and AREA keeps its
// letters (the directory "Win").
TEST_F(Board, ThreeAreasEachWithSettingsOfItsOwn) {
  for (const char* d : {"uploads", "dos", "Win"}) {
    Dir(d);
    Zip(std::string(d) + "/A.ZIP");
    Zip(std::string(d) + "/SKIP.ZIP");
    WriteFile(Root() + "/" + d + "/PIC.GIF", "a picture");
  }
  WriteFile(Root() + "/uploads/FILES.BBS", NameLine("A.ZIP", "old words"));
  // A note on a line of the common part comes once a run, one on a line of
  // a section with its area.
  WriteFile(Cfg(),
            "LOGFILE = RUN.LOG\r\nDONTADOPT = *.GIF\r\nCOLOUR = red\r\n"
            "AREA = uploads\r\nADDONLYNEW\r\nMAXLINES = 1\r\n"
            "AREA = " +
                Root() +
                "/dos\r\nFILESBBSNAME = Dir.Bbs\r\n"
                "DONTADOPT = SKIP.*\r\nSHADE = blue\r\n"
                "AREA=" +
                Root() +
                "/Win\r\nDLCOUNTER = [00]\r\n"
                "WRAPCHAR = |\r\n");
  const std::string colour =
      "tulvek: " + Cfg() + ":3: COLOUR: unknown key; line ignored\n";
  const std::string shade =
      "tulvek: " + Cfg() + ":10: SHADE: unknown key; line ignored\n";
  Result r = Tulvek({"--config=" + Cfg(), "--board"}, Root());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, colour + shade);
  EXPECT_EQ(Count(r.out, "Press ESC to abort!!!!"), 3);

  const std::string uploads = NameLine("A.ZIP", "old words") +
                              NameLine("SKIP.ZIP", "A good archive") + kCont +
                              " \r\n";
  const std::string dos = GoodEntry("A.ZIP");
  auto counted = [](const std::string& name) {
    return NameLine(name, "[00] A good archive") + kCont +
           "|with a proper description\r\n" + kCont + "|\r\n";
  };
  const std::string win = counted("A.ZIP") + counted("SKIP.ZIP");
  EXPECT_EQ(ReadFile(Root() + "/uploads/FILES.BBS"), uploads);
  EXPECT_EQ(ReadFile(Root() + "/dos/Dir.Bbs"), dos);
  EXPECT_FALSE(Exists(Root() + "/dos/FILES.BBS"));
  EXPECT_EQ(ReadFile(Root() + "/Win/FILES.BBS"), win);
  for (const char* d : {"uploads", "dos", "Win"})
    EXPECT_TRUE(Exists(Root() + "/" + d + "/RUN.LOG")) << d;

  // Without --board a run takes the section of its own area: that of
  // --area (from the starting directory, as the relative AREA is), or of
  // the current directory.
  for (const char* d : {"uploads", "dos", "Win"}) {
    unlink((Root() + "/" + d + "/FILES.BBS").c_str());
    unlink((Root() + "/" + d + "/Dir.Bbs").c_str());
  }
  WriteFile(Root() + "/uploads/FILES.BBS", NameLine("A.ZIP", "old words"));
  ASSERT_EQ(Tulvek({"--config=" + Cfg(), "--area=uploads"}, Root()).exit_code,
            0);
  ASSERT_EQ(Tulvek({"--config=" + Cfg()}, Root() + "/dos").exit_code, 0);
  ASSERT_EQ(Tulvek({"--config=" + Cfg()}, Root() + "/Win").exit_code, 0);
  EXPECT_EQ(ReadFile(Root() + "/uploads/FILES.BBS"), uploads);
  EXPECT_EQ(ReadFile(Root() + "/dos/Dir.Bbs"), dos);
  EXPECT_EQ(ReadFile(Root() + "/Win/FILES.BBS"), win);

  // A directory without a section of its own gets the lines before the
  // first AREA alone; so does the relative AREA's directory when the run
  // starts elsewhere than the board.
  Dir("other");
  Zip("other/A.ZIP");
  Zip("other/SKIP.ZIP");
  ASSERT_EQ(Tulvek({"--config=" + Cfg()}, Root() + "/other").exit_code, 0);
  EXPECT_EQ(ReadFile(Root() + "/other/FILES.BBS"),
            GoodEntry("A.ZIP") + GoodEntry("SKIP.ZIP"));
  unlink((Root() + "/uploads/FILES.BBS").c_str());
  ASSERT_EQ(Tulvek({"--config=" + Cfg()}, Root() + "/uploads").exit_code, 0);
  EXPECT_EQ(ReadFile(Root() + "/uploads/FILES.BBS"),
            GoodEntry("A.ZIP") + GoodEntry("SKIP.ZIP"));
}

// --board with --area, a file without AREA lines and a file that does not
// open end the run before anything is done.
TEST_F(Board, WhatBoardCannotRun) {
  Dir("a");
  Zip("a/A.ZIP");
  WriteFile(Cfg(), "AREA = a\r\n");
  WriteFile(tmp_ / "plain.cfg", "MAXLINES = 5\r\nAREAS = a\r\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--config=" + Cfg(), "--board", "--area=a"},
       64,
       "tulvek: --board runs the AREA lines of the configuration file: give "
       "it without --area\n" +
           kUsage},
      {{"--area=a", "--config=" + Cfg(), "--board"},
       64,
       "tulvek: --board runs the AREA lines of the configuration file: give "
       "it without --area\n" +
           kUsage},
      {{"--config=" + (tmp_ / "plain.cfg"), "--board"},
       64,
       "tulvek: --board: " + (tmp_ / "plain.cfg") + " has no AREA line\n"},
      {{"--config=none.cfg", "--board"},
       66,
       "tulvek: cannot open the configuration file " + Root() +
           "/none.cfg (no such file)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Result r = Tulvek(c.args, Root());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(Exists(Root() + "/a/FILES.BBS"));
  }
}

// In a run of several areas each note names its file with the area as it
// was given, and a note without a file names the area; a note of
// TULVEK.CFG comes once a run. A failed archive gets a log record, and an
// area that does not exist still gets its summary line.
TEST_F(Board, NotesAndLogOfARunOfSeveralAreas) {
  mkdir((Root() + "/files").c_str(), 0777);
  Dir("files/utils");
  Dir("files/dos");
  WriteFile(Root() + "/files/utils/BAD.ZIP", "just a text\r\n");
  Zip("files/utils/GOOD.ZIP");
  Zip("files/dos/X.ZIP", "Caf\xC3\xA9 tools\r\n");
  WriteFile(Cfg(), "LOGFILE = RUN.LOG\r\nCOLOUR = red\r\n");
  const std::string cfgnote =
      "tulvek: " + Cfg() + ":2: COLOUR: unknown key; line ignored\n";
  const std::string bad = "not a readable archive";
  Result r = Tulvek({"--config=" + Cfg(), "--summary", "--area=files/utils",
                     "--area=files/dos", "--area=files/none"},
                    Root());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(
      r.err,
      cfgnote + "tulvek: files/utils/BAD.ZIP: " + bad + "\n" +
          "tulvek: files/utils: " + Figures(2, 1, 0, 1) + "\n" +
          "tulvek: files/dos: 1 description read as UTF-8 and converted to "
          "CP437\n" +
          "tulvek: files/dos: " + Figures(1, 1, 0, 0) + "\n" +
          "tulvek: warning: files/none: cannot change into the area: No such "
          "file or directory\n" +
          "tulvek: files/none: " + Figures(0, 0, 0, 0) + ", stopped: 3\n");
  std::string log = ReadFile(Root() + "/files/utils/RUN.LOG");
  EXPECT_NE(log.find("...Processing file : BAD.ZIP\r\n...BAD.ZIP failed: " +
                     bad + "\r\n...Processing file : GOOD.ZIP\r\n"),
            std::string::npos)
      << log;

  // A run of one area keeps the short form; its line names the area by
  // its path, or as given when it could not be entered.
  Result one =
      Tulvek({"--config=" + Cfg(), "--summary"}, Root() + "/files/utils");
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(one.err, cfgnote + "tulvek: BAD.ZIP: " + bad + "\n" +
                         "tulvek: " + Root() +
                         "/files/utils: " + Figures(2, 0, 1, 1) + "\n");
  Result none = Tulvek({"--summary", "--area=files/none"}, Root());
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_EQ(none.err,
            "tulvek: warning: files/none: cannot change into the area: No such "
            "file or directory\ntulvek: files/none: " +
                Figures(0, 0, 0, 0) + ", stopped: 3\n");
}

// --summary=changes: an area whose list took nothing new says nothing, its
// notes that only inform included; so an unchanged board is silent.
TEST_F(Board, SummaryOfChangesIsSilentOnAnUnchangedBoard) {
  Dir("a");
  Dir("b");
  Zip("a/X.ZIP", "Caf\xC3\xA9 tools\r\n");
  Zip("b/Y.ZIP");
  WriteFile(Root() + "/b/LONGERNAME.ZIP", "a long name");
  WriteFile(Cfg(), "AREA = a\r\nAREA = b\r\n");
  const std::string converted =
      "tulvek: a: 1 description read as UTF-8 and converted to CP437\n";
  const std::string passed =
      "tulvek: warning: b/LONGERNAME.ZIP: name longer than 12 characters, "
      "passed over; so are all such names, with no further note (LONGNAMES "
      "in TULVEK.CFG offers them)\n";
  auto run = [&](const char* summary) {
    return Tulvek({"--quiet", summary, "--config=" + Cfg(), "--board"}, Root());
  };
  Result first = run("--summary=changes");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, converted + "tulvek: a: " + Figures(1, 1, 0, 0) + "\n" +
                           passed + "tulvek: b: " + Figures(1, 1, 0, 0) + "\n");
  const std::string a = ReadFile(Root() + "/a/FILES.BBS");
  const std::string b = ReadFile(Root() + "/b/FILES.BBS");

  Result again = run("--summary=changes");
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(ReadFile(Root() + "/a/FILES.BBS"), a);
  EXPECT_EQ(ReadFile(Root() + "/b/FILES.BBS"), b);

  // --summary writes every line, with the notes.
  Result all = run("--summary");
  EXPECT_EQ(all.err, converted + "tulvek: a: " + Figures(1, 0, 1, 0) + "\n" +
                         passed + "tulvek: b: " + Figures(1, 0, 1, 0) + "\n");

  // A new upload in b: b's line alone.
  Zip("b/Z.ZIP");
  Result changed = run("--summary=changes");
  EXPECT_EQ(changed.err, passed + "tulvek: b: " + Figures(2, 1, 1, 0) + "\n");
}

// Settings that are Linux paths keep their letters, while a directory on
// the way that exists is found in any case; DONTADOPT takes 64 patterns.
TEST_F(Board, HostPathsKeepTheirLettersAndDontadoptTakes64) {
  Dir("area");
  Dir("LOGS");
  Dir("Work");
  Zip("area/A.ZIP");
  Zip("area/B.ZIP");
  std::string cfg = "LOGFILE = " + Root() + "/logs/board.log\r\n" +
                    "FILESBBSNAME = Files.Bbs\r\nWORKPATH = " + Root() +
                    "/Work\r\n";
  for (int i = 1; i < 64; ++i)
    cfg += "DONTADOPT = *.X" + std::to_string(i) + "\r\n";
  cfg += "DONTADOPT = B.*\r\n";
  WriteFile(Cfg(), cfg);
  Result r = Tulvek({"--config=" + Cfg()}, Root() + "/area");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Workpath = " + Root() + "/Work\\\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FILES.BBS name = Files.Bbs   LogFile = " + Root() +
                       "/logs/board.log\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(Root() + "/area/Files.Bbs"), GoodEntry("A.ZIP"));
  EXPECT_FALSE(Exists(Root() + "/area/FILES.BBS"));
  EXPECT_NE(ReadFile(Root() + "/LOGS/board.log").find("...End TULVEK!"),
            std::string::npos);
  EXPECT_FALSE(Exists(Root() + "/LOGS/BOARD.LOG"));
}

}  // namespace
