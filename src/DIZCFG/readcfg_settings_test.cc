// Each setting's rules: the name field under LONGNAMES, the line length
// against the wrap column, numbers held in their range, the lists' capacity,
// description file names without a path, the later of two lines.

#include <gtest/gtest.h>

#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/readcfg_test.h"
#include "DIZCFG/settings_snapshot.h"

namespace DizCFG {
namespace {

using cfgtest::ReadCfgTest;

// LONGNAMES is a switch; under it a name field narrower than 13 characters
// is widened to 13 (FIRSTCOLLUMN 14), with a note at the later of the two
// lines, whichever order they stand in.
TEST_F(ReadCfgTest, LongNamesAndTheNameField) {
  const struct {
    std::string text;
    bool longnames;
    int first;
    const char* note;  // "" for none
  } rows[] = {
      {"LONGNAMES\r\n", true, 14, ""},
      {"longnames\r\nFIRSTCOLLUMN = 20\r\n", true, 20, ""},
      {"LONGNAMES\r\nFIRSTCOLLUMN = 14\r\n", true, 14, ""},
      {"FIRSTCOLLUMN = 10\r\n", false, 10, ""},
      {"LONGNAMES\r\nFIRSTCOLLUMN = 13\r\n", true, 14,
       ":2: FIRSTCOLLUMN: 13 leaves no room for a DOS name and a blank under "
       "LONGNAMES; taken as 14\n"},
      {"FIRSTCOLLUMN = 10\r\nMAXLINES = 5\r\nLONGNAMES\r\n", true, 14,
       ":3: FIRSTCOLLUMN: 10 leaves no room for a DOS name and a blank under "
       "LONGNAMES; taken as 14\n"},
      {"LONGNAMES = yes\r\nFIRSTCOLLUMN = 10\r\n", false, 10,
       ":1: LONGNAMES: a switch stands alone and takes no value; line "
       "ignored\n"},
      {"LONGNAME\r\n", false, 14,
       ":1: LONGNAME: unknown key; line ignored; did you mean LONGNAMES?\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    SettingsSnapshot defaults;
    testing::internal::CaptureStderr();
    Cfg(r.text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LongNames, r.longnames);
    EXPECT_EQ(FirstCol, r.first);
    EXPECT_EQ(err, *r.note ? "tulvek: " + (dir_ / "TULVEK.CFG") + r.note : "");
    defaults.Restore();
  }
}

// The line length is checked against the wrap character's column once
// both are read, and said at the later of their lines.
TEST_F(ReadCfgTest, LineLengthBelowTheWrapColumnIsRaisedToIt) {
  const std::string at = "tulvek: " + (dir_ / "TULVEK.CFG") + ":";
  struct Row {
    const char* text;
    const char* note;  // nullptr: none
    uint8_t length;
  } rows[] = {
      {"MAXLINELENGTH 0\r\n; c\r\nNEXTCOLLUMNS 0\r\n",
       "3: MAXLINELENGTH: 0 is below NEXTCOLLUMNS 1; taken as 1", 1},
      {"NEXTCOLLUMNS 30\r\nMAXLINELENGTH 20\r\n",
       "2: MAXLINELENGTH: 20 is below NEXTCOLLUMNS 30; taken as 30", 30},
      {"MAXLINELENGTH 5\r\nNEXTCOLLUMNS 5\r\n", nullptr, 5},
  };
  for (const Row& r : rows) {
    SettingsSnapshot defaults;
    testing::internal::CaptureStderr();
    Cfg(r.text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, r.note ? at + r.note + "\n" : "") << r.text;
    EXPECT_EQ(lineLength, r.length) << r.text;
    defaults.Restore();
  }
}

TEST_F(ReadCfgTest, NumbersAreHeldInTheirRange) {
  struct Row {
    const char* value;
    int maxlines, idays;
  };
  const Row rows[] = {
      {"15", 15, 15},
      {"+7", 7, 7},
      {"$FF", 255, 255},
      {"$ff", 255, 255},
      {"00012", 12, 12},
      {"300", 255, 300},
      {"70000", 255, 65535},
      {"$FFFF", 255, 65535},
      {"$10000", 255, 65535},
      {"99999999999999999999", 255, 65535},
      {"-1", 0, 0},
      {"-$10", 0, 0},
      {"+", 0, 0},
      {"-", 0, 0},
      {"$", 0, 0},
      {"0x10", 0, 0},
      {"$1G", 0, 0},
      {"1 2", 0, 0},
      {"12a", 0, 0},
      {"+-1", 0, 0},
  };
  for (const Row& r : rows) {
    Cfg(std::string("MAXLINES = ") + r.value + "\r\nIGNOREOLDER = " + r.value +
        "\r\n");
    EXPECT_EQ(Maxlines, r.maxlines) << r.value;
    EXPECT_EQ(Idays, r.idays) << r.value;
  }
}

TEST_F(ReadCfgTest, ListsKeepTheirFirstEntries) {
  std::string text;
  for (int i = 1; i <= 6; ++i)
    text += "SEARCHFOR = D" + std::to_string(i) + ".DIZ\r\n";
  for (int i = 1; i <= 66; ++i)
    text += "DONTADOPT = *.X" + std::to_string(i) + "\r\n";
  testing::internal::CaptureStderr();
  Cfg(text);
  // The lines beyond the fourth name and the 64th pattern are said.
  const std::string at = "tulvek: " + (dir_ / "TULVEK.CFG") + ":";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            at +
                "5: SEARCHFOR: \"D5.DIZ\" ignored: four names besides "
                "FILE_ID.DIZ are the most\n" +
                at +
                "6: SEARCHFOR: \"D6.DIZ\" ignored: four names besides "
                "FILE_ID.DIZ are the most\n" +
                at +
                "71: DONTADOPT: \"*.X65\" ignored: 64 patterns are the "
                "most\n" +
                at +
                "72: DONTADOPT: \"*.X66\" ignored: 64 patterns are the "
                "most\n");
  EXPECT_EQ(NumOfDescfiles, 5);
  EXPECT_EQ(DescFiles[0], "FILE_ID.DIZ");
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(DescFiles[i], "D" + std::to_string(i) + ".DIZ");
  EXPECT_EQ(NumOfBad, 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(BadFiles[i], "*.X" + std::to_string(i + 1));
}

// A description file is read and deleted in the temporary directory: a name
// with a directory, a drive or a way up is refused with a note naming the
// line, and the next one takes its place.
TEST_F(ReadCfgTest, DescriptionFileNamesHoldNoPath) {
  testing::internal::CaptureStderr();
  Cfg("; names\r\n"
      "SEARCHFOR = ..\\SECRET.TX\r\n"
      "SEARCHFOR = sub/desc.diz\r\n"
      "SEARCHFOR = C:DESC.DIZ\r\n"
      "SEARCHFOR = A\\B\r\n"
      "SEARCHFOR = X..DIZ\r\n"
      "SEARCHFOR = ABCDEFGHIJKLMN\\..\r\n"  // past the 12 kept: still refused
      "SEARCHFOR = DESC.SDI\r\n");
  std::string err = testing::internal::GetCapturedStderr();
  const std::string f = dir_ / "TULVEK.CFG";
  EXPECT_EQ(err,
            "tulvek: " + f +
                ":2: SEARCHFOR: \"..\\SECRET.TX\" holds a path; not added\n"
                "tulvek: " +
                f +
                ":3: SEARCHFOR: \"sub/desc.diz\" holds a path; not added\n"
                "tulvek: " +
                f +
                ":4: SEARCHFOR: \"C:DESC.DIZ\" holds a path; not added\n"
                "tulvek: " +
                f +
                ":5: SEARCHFOR: \"A\\B\" holds a path; not added\n"
                "tulvek: " +
                f +
                ":6: SEARCHFOR: \"X..DIZ\" holds a path; not added\n"
                "tulvek: " +
                f +
                ":7: SEARCHFOR: \"ABCDEFGHIJKLMN\\..\" holds a path; not "
                "added\n");
  EXPECT_EQ(NumOfDescfiles, 2);
  EXPECT_EQ(DescFiles[1], "DESC.SDI");
}

TEST_F(ReadCfgTest, LaterLinesWinForSingleValues) {
  Cfg("MAXLINES = 5\r\nWORKPATH = A\r\nMAXLINES = 7\r\nWORKPATH = B\\\r\n");
  EXPECT_EQ(Maxlines, 7);
  EXPECT_EQ(Workpath, "B\\");
}

}  // namespace
}  // namespace DizCFG
