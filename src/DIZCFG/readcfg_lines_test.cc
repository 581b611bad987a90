// The configuration file and its lines: the defaults a missing file leaves,
// the sample file, each line read alone, how much of a line, a value and a
// path is kept, and the text file's line ends.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/readcfg_test.h"
#include "DIZCFG/settings_snapshot.h"
#include "DIZFILES/dizfiles.h"
#include "support/sample_cfg.h"

namespace DizCFG {
namespace {

using cfgtest::ReadCfgTest;

TEST_F(ReadCfgTest, DefaultsBeforeAnyFile) {
  EXPECT_EQ(Fbbsname, "FILES.BBS");
  EXPECT_EQ(Nodiz, " File imported by TULVEK v0.9");
  EXPECT_EQ(Nodiz.size(), 29u);
  EXPECT_EQ(NumOfDescfiles, 1);
  EXPECT_EQ(DescFiles[0], "FILE_ID.DIZ");
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(DescFiles[i].empty());
  EXPECT_EQ(NumOfBad, 0);
  for (const auto& b : BadFiles) EXPECT_TRUE(b.empty());
  EXPECT_TRUE(ARJ && ZIP && LZH && ARC && ZOO);
  EXPECT_FALSE(Onlynewer || AddArcInfo || Touchfile || DELGfx || AddToTop);
  EXPECT_EQ(FirstCol, 14);
  EXPECT_EQ(NextCols, 14);
  EXPECT_EQ(lineLength, 78);
  EXPECT_EQ(Maxlines, 20);
  EXPECT_EQ(Idays, 0);
  EXPECT_EQ(PreDesc, " ");
  EXPECT_TRUE(DLCstring.empty() && Fbbspath.empty() && Workpath.empty() &&
              Arcpath.empty());
  EXPECT_TRUE(DizFiles::logname.empty());
  EXPECT_EQ(FindArc, "*.*");
  EXPECT_EQ(DizCharset, dos::Charset::Detect);
}

TEST_F(ReadCfgTest, MissingFileChangesNothing) {
  ReadCfgFrom(dir_.path() + "/NOPE/TULVEK.CFG");
  ReadCfgFrom(dir_ / "TULVEK.CFG");
  EXPECT_EQ(Fbbsname, "FILES.BBS");
  EXPECT_EQ(NumOfDescfiles, 1);
}

TEST_F(ReadCfgTest, SampleFile) {
  testing::internal::CaptureStderr();
  Cfg(testsupport::kSampleCfg);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Fbbspath, "C:\\BBS\\FILES\\");
  EXPECT_EQ(Fbbsname, "FILES.BBS");
  EXPECT_EQ(Workpath, "D:\\TEMP\\");
  EXPECT_EQ(Arcpath, "C:\\ARCHIVE\\");
  EXPECT_EQ(DizFiles::logname, "C:\\BBS\\IMPORT.LOG");
  EXPECT_EQ(Nodiz, "No description available");
  EXPECT_EQ(DLCstring, "[00]");
  EXPECT_EQ(FirstCol, 14);
  EXPECT_EQ(NextCols, 16);
  EXPECT_EQ(lineLength, 78);
  EXPECT_EQ(Maxlines, 15);
  EXPECT_EQ(PreDesc, "|");
  EXPECT_EQ(Idays, 30);
  EXPECT_EQ(NumOfDescfiles, 3);
  EXPECT_EQ(DescFiles[0], "FILE_ID.DIZ");
  EXPECT_EQ(DescFiles[1], "DESC.SDI");
  EXPECT_EQ(DescFiles[2], "README.DIZ");
  EXPECT_EQ(NumOfBad, 2);
  EXPECT_EQ(BadFiles[0], "*.GIF");
  EXPECT_EQ(BadFiles[1], "NEWFILES.*");
  EXPECT_FALSE(ARC);
  EXPECT_FALSE(ZOO);
  EXPECT_TRUE(ARJ && ZIP && LZH);
  EXPECT_TRUE(AddArcInfo && Touchfile && Onlynewer);
  EXPECT_FALSE(AddToTop || DELGfx);
}

// Each line read alone, from the defaults.
TEST_F(ReadCfgTest, EdgeCaseLines) {
  struct Row {
    const char* line;
    std::function<bool()> holds;
  };
  auto unchanged = [] {
    return !AddToTop && Maxlines == 20 && Fbbspath.empty() &&
           DizFiles::logname.empty() && ZIP && ARC && ZOO && LZH && ARJ &&
           NumOfDescfiles == 1;
  };
  const Row rows[] = {
      {"MAXLINES = 20 lines", [] { return Maxlines == 0; }},
      {"maxlines=$14", [] { return Maxlines == 20; }},
      {"MAXLINES\t20", unchanged},  // a tab is no separator
      {"WRAPCHAR = x", [] { return PreDesc == "X"; }},
      {"WRAPCHAR = xyz", [] { return PreDesc == "X"; }},
      {"NOTFOUND = No file; sorry", [] { return Nodiz == "No file"; }},
      {"NOTFOUND = No Description", [] { return Nodiz == "No Description"; }},
      {"NOTFOUND = a = b  c", [] { return Nodiz == "a = b  c"; }},
      {"NOTFOUND == =  x", [] { return Nodiz == "x"; }},
      {"ADDTOTOP;", [] { return AddToTop; }},
      {"ADDTOTOP   ", [] { return AddToTop; }},
      {"addtotop", [] { return AddToTop; }},
      {" ADDTOTOP", unchanged},
      {"ADDTOTOP=", unchanged},
      {"ADDTOTOP=YES", unchanged},
      {"ADDTOTOP ON", unchanged},
      {"MAXLINES", unchanged},  // a value key on a switch line
      {";ADDTOTOP", unchanged},
      {"%ADDTOTOP", unchanged},
      {"DONTCHECK zip", [] { return !ZIP && ARC && ZOO && LZH && ARJ; }},
      {"DONTCHECK = ZIP ARJ", unchanged},
      // The opt-in types: added one a line, switched off by DONTCHECK.
      {"ALSOCHECK = rar", [] { return AlsoRAR && RAR && !Also7Z && !AlsoPAK; }},
      {"ALSOCHECK=7z", [] { return Also7Z && SEVENZ && !AlsoRAR; }},
      {"ALSOCHECK PAK", [] { return AlsoPAK && PAK && !Also7Z; }},
      {"ALSOCHECK = RAR 7Z", [] { return !AlsoRAR && !Also7Z; }},
      {"ALSOCHECK = .7Z", [] { return !Also7Z; }},
      {"DONTCHECK = RAR", [] { return !RAR && !AlsoRAR && ZIP && ARC; }},
      {"DONTCHECK = 7Z", [] { return !SEVENZ && RAR && PAK && ZIP; }},
      {"DONTCHECK = pak", [] { return !PAK && SEVENZ && ZOO; }},
      {"DIZCHARSET = cp437", [] { return DizCharset == dos::Charset::Cp437; }},
      {"dizcharset=utf-8", [] { return DizCharset == dos::Charset::Utf8; }},
      {"DIZCHARSET AUTO", [] { return DizCharset == dos::Charset::Detect; }},
      // Settings that are host paths keep their letters.
      {"filesbbspath=c:\\bbs", [] { return Fbbspath == "c:\\bbs\\"; }},
      {"FILESBBSPATH=C:\\", [] { return Fbbspath == "C:\\"; }},
      {"FILESBBSNAME = Files.Bbs", [] { return Fbbsname == "Files.Bbs"; }},
      {"WORKPATH = /tmp/Work", [] { return Workpath == "/tmp/Work\\"; }},
      {"ARCPATH=/opt/Arc/", [] { return Arcpath == "/opt/Arc/"; }},
      {"SEARCHFOR = DESCRIPTION.TXT",
       [] { return NumOfDescfiles == 2 && DescFiles[1] == "DESCRIPTION."; }},
      {"searchfor = desc.sdi", [] { return DescFiles[1] == "DESC.SDI"; }},
      {"LOGFILE = ", unchanged},
      {"LOGFILE", unchanged},
      {"LOGFILE = /var/log/tulvek/board.log",
       [] { return DizFiles::logname == "/var/log/tulvek/board.log"; }},
      {"DLCOUNTER = [dl:00]", [] { return DLCstring == "[dl:00]"; }},
      {"=ADDTOTOP", unchanged},
      {"", unchanged},
  };
  for (const Row& r : rows) {
    SettingsSnapshot defaults;
    Cfg(std::string(r.line) + "\r\n");
    EXPECT_TRUE(r.holds()) << r.line;
    defaults.Restore();
  }
}

TEST_F(ReadCfgTest, CapacitiesOfLineValueAndPath) {
  // A line counts with its first 128 characters: the X beyond them would
  // turn the switch line into a value line.
  std::string longline = "ADDTOTOP" + std::string(125, ' ') + "X";
  // A value keeps its first 79 characters.
  std::string longvalue = "NOTFOUND = " + std::string(100, 'n');
  // Host paths are held whole, their lines read whole, and the backslash
  // always fits.
  std::string path79 = "WORKPATH = " + std::string(79, 'W');
  std::string path300 = "ARCPATH = " + std::string(300, 'a');
  std::string list = "FILESBBSPATH=" + std::string(150, 'f') + "\\";
  std::string log = "LOGFILE " + std::string(140, 'l') + "\\RUN.LOG ; note";
  Cfg(longline + "\r\nTOUCHFILES\r\n" + longvalue + "\r\n" + path79 + "\r\n" +
      path300 + "\r\n" + list + "\r\n" + log + "\r\n");
  EXPECT_TRUE(AddToTop);
  EXPECT_TRUE(Touchfile);
  EXPECT_EQ(Nodiz, std::string(79, 'n'));
  EXPECT_EQ(Workpath, std::string(79, 'W') + "\\");
  EXPECT_EQ(Arcpath, std::string(300, 'a') + "\\");
  EXPECT_EQ(Fbbspath, std::string(150, 'f') + "\\");
  EXPECT_EQ(DizFiles::logname, std::string(140, 'l') + "\\RUN.LOG");
}

TEST_F(ReadCfgTest, TextFileRules) {
  // A file saved by a Linux editor: LF alone ends a line; Ctrl-Z still ends
  // the file.
  Cfg("MAXLINES = 3\n\r\nADDTOTOP\nMAXLINELENGTH 60\r\n\x1aTOUCHFILES\n");
  EXPECT_EQ(Maxlines, 3);
  EXPECT_EQ(lineLength, 60);
  EXPECT_TRUE(AddToTop);
  EXPECT_FALSE(Touchfile);
  // The last line needs no line end.
  Cfg("DELETEGFXCHARS");
  EXPECT_TRUE(DELGfx);
}

}  // namespace
}  // namespace DizCFG
