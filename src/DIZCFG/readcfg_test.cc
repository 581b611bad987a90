/*
 * Checks how configuration text turns into settings, and what the reader says on standard error
 * about lines it ignores or alters. The settings are global variables, so the fixture takes a
 * snapshot before each test and puts it back afterwards. Tests that read a file write their text
 * to a temporary TULVEK.CFG, have ReadCfgFrom read it, then compare the globals and often the
 * captured notes word for word. Table tests whose rows must each begin from the defaults also take
 * and restore a snapshot for each row, because one read leaves its values in place for the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/settings_snapshot.h"
#include "DIZFILES/dizfiles.h"
#include "support/harness.h"
#include "support/sample_cfg.h"

namespace DizCFG {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// GoogleTest builds a new fixture object for each test, so saved_ and dir_ are made afresh and no
// test sees another's configuration file.
class ReadCfgTest : public testing::Test {
 protected:
  // Runs after failed expectations too, so a failing test does not pass its settings on to the
  // next one in the same process.
  void TearDown() override { saved_.Restore(); }
  // Reads `text` as the configuration file.
  void Cfg(const std::string& text) {
    // The name matters: the expected notes quote this path, so a change here has to be made in the
    // strings built from dir_ as well.
    WriteFile(dir_ / "TULVEK.CFG", text);
    // Reading does not reset anything first. A second call in the same test works on top of what
    // the first one set.
    ReadCfgFrom(dir_ / "TULVEK.CFG");
  }
  // Made before the test body runs, so it holds the settings as they stood before the test touched
  // them.
  SettingsSnapshot saved_;
  TempDir dir_;
};

// Reads no file at all, so it sees the values the globals start with. It passes only if nothing
// run earlier in the process has left a setting changed; the other table tests lean on the same
// values, such as Maxlines 20 and NextCols 14.
TEST_F(ReadCfgTest, DefaultsBeforeAnyFile) {
  EXPECT_EQ(Fbbsname, "FILES.BBS");
  EXPECT_EQ(Nodiz, " File imported by TULVEK v0.9");
  // The leading blank is part of the text and counts: 1 for it and 28 for the rest.
  EXPECT_EQ(Nodiz.size(), 29u);
  // The built-in FILE_ID.DIZ occupies slot 0 and is counted, so names from SEARCHFOR begin at
  // index 1.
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

// Tries two ways for a file to be missing: its directory does not exist, or the directory is there
// but empty. In both cases the read must return normally and leave the defaults standing.
TEST_F(ReadCfgTest, MissingFileChangesNothing) {
  ReadCfgFrom(dir_.path() + "/NOPE/TULVEK.CFG");
  ReadCfgFrom(dir_ / "TULVEK.CFG");
  EXPECT_EQ(Fbbsname, "FILES.BBS");
  EXPECT_EQ(NumOfDescfiles, 1);
}

// LONGNAMES is a switch; under it a name field narrower than 13 characters
// is widened to 13 (FIRSTCOLLUMN 14), with a note at the later of the two
// lines, whichever order they stand in.
TEST_F(ReadCfgTest, LongNamesAndTheNameField) {
  // Each row gives a whole file, not one line, because the widening depends on two keys and on
  // which of them comes later.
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
  // The number checked is FIRSTCOLLUMN, one more than the width of the name field: 13 means a
  // field of 12 and is raised to 14, while 14 and 20 stay. A refused LONGNAMES = yes leaves the
  // switch off, so 10 is kept there.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // Without a snapshot for each row, LongNames set by the first row would still be on in the
    // fourth, which expects FIRSTCOLLUMN 10 to stand.
    SettingsSnapshot defaults;
    // GoogleTest allows one capture of standard error at a time, so each start needs its
    // GetCapturedStderr before the next row begins.
    testing::internal::CaptureStderr();
    Cfg(r.text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LongNames, r.longnames);
    EXPECT_EQ(FirstCol, r.first);
    // The row holds the note from the line number on; the part before it contains the temporary
    // directory and is known only at run time. Comparing the whole output also catches a second,
    // unexpected note.
    EXPECT_EQ(err, *r.note ? "tulvek: " + (dir_ / "TULVEK.CFG") + r.note : "");
    defaults.Restore();
  }
}

// Reads a complete configuration in one go, so the keys are seen working together and not only
// line by line.
TEST_F(ReadCfgTest, SampleFile) {
  testing::internal::CaptureStderr();
  Cfg(testsupport::kSampleCfg);
  // Every line of the sample has to be accepted silently; a single note makes this fail.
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
  // Three is the built-in FILE_ID.DIZ in slot 0 plus the two names the sample adds, kept in the
  // order of their lines.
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
  // The check is kept as a function and not as a value, because the table is built before any line
  // has been read.
  struct Row {
    const char* line;
    std::function<bool()> holds;
  };
  // Captures nothing and reads the globals when called, so it sees the state after the row's line.
  // It covers only the settings these rows could touch; a row for another key needs its setting
  // added here.
  auto unchanged = [] {
    return !AddToTop && Maxlines == 20 && Fbbspath.empty() &&
           DizFiles::logname.empty() && ZIP && ARC && ZOO && LZH && ARJ &&
           NumOfDescfiles == 1;
  };
  // A number must fill the whole value, so "20 lines" gives 0 and not 20. Extra equals signs and
  // blanks before a value are skipped, those inside it are kept. The opt-in types have two flags
  // each: RAR, SEVENZ and PAK are on by default and DONTCHECK clears them, while AlsoRAR, Also7Z
  // and AlsoPAK are off until ALSOCHECK sets them. DESCRIPTION.TXT is cut to 12 characters, which
  // leaves "DESCRIPTION." with its dot.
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
      {"filesbbspath=c:\\bbs", [] { return Fbbspath == "C:\\BBS\\"; }},
      {"FILESBBSPATH=C:\\", [] { return Fbbspath == "C:\\"; }},
      {"FILESBBSNAME = Files.Bbs", [] { return Fbbsname == "FILES.BBS"; }},
      {"SEARCHFOR = DESCRIPTION.TXT",
       [] { return NumOfDescfiles == 2 && DescFiles[1] == "DESCRIPTION."; }},
      {"searchfor = desc.sdi", [] { return DescFiles[1] == "DESC.SDI"; }},
      {"LOGFILE = ", unchanged},
      {"LOGFILE", unchanged},
      {"LOGFILE = tulvek.log",
       [] { return DizFiles::logname == "TULVEK.LOG"; }},
      {"DLCOUNTER = [dl:00]", [] { return DLCstring == "[dl:00]"; }},
      {"=ADDTOTOP", unchanged},
      {"", unchanged},
  };
  for (const Row& r : rows) {
    SettingsSnapshot defaults;
    Cfg(std::string(r.line) + "\r\n");
    EXPECT_TRUE(r.holds()) << r.line;
    // Reached even when a row fails, since EXPECT_TRUE does not leave the test body; an ASSERT in
    // its place would skip the rows that follow.
    defaults.Restore();
  }
}

// Lines that set nothing, or not what they say, are said on standard error
// with the file and the line number; the settings are those of the lines
// read without a word.
TEST_F(ReadCfgTest, NotesOnLinesThatSetNothingOrNotWhatTheySay) {
  // Ties a line to both of its results: the note printed and the settings left behind. A line can
  // be noted and still set something, as MAXLINES = 300 does with 255.
  struct Row {
    std::string line;
    const char* note;  // after "tulvek: FILE:1: "; nullptr: none
    std::function<bool()> holds;
  };
  // Differs from the check of the same name in EdgeCaseLines: it also watches AddArcInfo, Idays,
  // DLCstring and PreDesc, which rows here name or misspell.
  auto unchanged = [] {
    return !AddToTop && !AddArcInfo && Maxlines == 20 && Idays == 0 &&
           DLCstring.empty() && DizFiles::logname.empty() && ZIP && ARC &&
           NumOfDescfiles == 1 && PreDesc == " ";
  };
  // In the unclosed quote row the semicolon starts a comment, so the value left is a quote and a
  // bar, and only its first character is taken. NEXTCOLLUMNS = 100 is reported under
  // MAXLINELENGTH, because the default length of 78 is the value that gets raised. The ADDTOTOP
  // row puts its X at position 134, beyond the 128 characters that count, so the switch still
  // stands alone and is set.
  const Row rows[] = {
      {"MAXLINES = abc", "MAXLINES: \"abc\" is not a number; taken as 0",
       [] { return Maxlines == 0; }},
      {"MAXLINES = 20 lines",
       "MAXLINES: \"20 lines\" is not a number; taken as 0",
       [] { return Maxlines == 0; }},
      {"maxlines = 300",
       "MAXLINES: \"300\" is not within 0 to 255; taken as 255",
       [] { return Maxlines == 255; }},
      {"IGNOREOLDER = -5",
       "IGNOREOLDER: \"-5\" is not within 0 to 65535; taken as 0",
       [] { return Idays == 0; }},
      {"IGNOREOLDER = $10000",
       "IGNOREOLDER: \"$10000\" is not within 0 to 65535; taken as 65535",
       [] { return Idays == 65535; }},
      {"DLCOUNTR = [00]",
       "DLCOUNTR: unknown key; line ignored; did you mean DLCOUNTER?",
       unchanged},
      {"addtotpo",
       "ADDTOTPO: unknown key; line ignored; did you mean ADDTOTOP?",
       unchanged},
      {"COLOUR = red", "COLOUR: unknown key; line ignored", unchanged},
      {"ADDARCINFO = yes",
       "ADDARCINFO: a switch stands alone and takes no value; line ignored",
       unchanged},
      {"ADDTOTOP=",
       "ADDTOTOP: a switch stands alone and takes no value; line ignored",
       unchanged},
      {"MAXLINES", "MAXLINES: no value given; line ignored", unchanged},
      {"LOGFILE =  ", "LOGFILE: no value given; line ignored", unchanged},
      {"DONTCHECK = ACE",
       "DONTCHECK: \"ACE\" is none of ARC, ZOO, LZH, ARJ, ZIP, RAR, 7Z and "
       "PAK; line ignored",
       unchanged},
      {"DONTCHECK zip arc",
       "DONTCHECK: \"ZIP ARC\" is none of ARC, ZOO, LZH, ARJ, ZIP, RAR, 7Z "
       "and PAK; line ignored",
       unchanged},
      {"ALSOCHECK = ZIP",
       "ALSOCHECK: \"ZIP\" is none of RAR, 7Z and PAK; line ignored",
       [] { return ZIP && !AlsoRAR && !Also7Z && !AlsoPAK; }},
      {"ALSOCHECK = 7-zip",
       "ALSOCHECK: \"7-ZIP\" is none of RAR, 7Z and PAK; line ignored",
       [] { return !Also7Z; }},
      {"ALSOCHECK", "ALSOCHECK: no value given; line ignored",
       [] { return !AlsoRAR && !Also7Z && !AlsoPAK; }},
      {"ALSOCHEK = RAR",
       "ALSOCHEK: unknown key; line ignored; did you mean ALSOCHECK?",
       [] { return !AlsoRAR; }},
      {"DIZCHARSET = UTF8",
       "DIZCHARSET: \"UTF8\" is none of CP437, UTF-8 and AUTO; line ignored",
       [] { return DizCharset == dos::Charset::Detect; }},
      {"DIZCHARSET = CP437 UTF-8",
       "DIZCHARSET: \"CP437 UTF-8\" is none of CP437, UTF-8 and AUTO; line "
       "ignored",
       [] { return DizCharset == dos::Charset::Detect; }},
      {"SEARCHFOR = description.txt",
       "SEARCHFOR: \"DESCRIPTION.TXT\" is longer than 12 characters; taken "
       "as \"DESCRIPTION.\"",
       [] { return NumOfDescfiles == 2 && DescFiles[1] == "DESCRIPTION."; }},
      {"WRAPCHAR = xyz",
       "WRAPCHAR: \"xyz\" is more than one character; taken as \"X\"",
       [] { return PreDesc == "X"; }},
      // A wrap text in quotes: up to four characters, as written.
      {"WRAPCHAR = \"\"", "WRAPCHAR: \"\" holds no character; line ignored",
       [] { return PreDesc == " "; }},
      {"WRAPCHAR = \"| :: \"",
       "WRAPCHAR: \"| :: \" is more than 4 characters; line ignored",
       [] { return PreDesc == " "; }},
      {"WRAPCHAR = \"| ; the comment cuts the quote off",
       "WRAPCHAR: \"\"|\" is more than one character; taken as \"\"\"; a "
       "text in quotes needs its closing quote (\";\" and \"%\" end the line)",
       [] { return PreDesc == "\""; }},
      {"WRAPCHAR = \"| \"", nullptr, [] { return PreDesc == "| "; }},
      {"WRAPCHAR = \"ab C\"", nullptr, [] { return PreDesc == "ab C"; }},
      {"WRAPCHAR = \"\t\t  \"  ; tabs and blanks", nullptr,
       [] { return PreDesc == "\t\t  "; }},
      {"WRAPCHAR = \"=\"", nullptr, [] { return PreDesc == "="; }},
      {"WRAPCHAR = \"x\"", nullptr, [] { return PreDesc == "x"; }},
      {"WRAPCHAR = \"", nullptr, [] { return PreDesc == "\""; }},
      {"MAXLINES\t20",
       "MAXLINES: a tab does not separate a key from its value; line ignored",
       unchanged},
      {" ADDTOTOP",
       "a line that begins with a blank sets nothing; line ignored", unchanged},
      // No line of an entry is cut before its wrap character.
      {"MAXLINELENGTH = 10",
       "MAXLINELENGTH: 10 is below NEXTCOLLUMNS 14; taken as 14",
       [] { return lineLength == 14; }},
      {"NEXTCOLLUMNS = 100",
       "MAXLINELENGTH: 78 is below NEXTCOLLUMNS 100; taken as 100",
       [] { return lineLength == 100 && NextCols == 100; }},
      {"MAXLINELENGTH = 14", nullptr, [] { return lineLength == 14; }},
      {"NOTFOUND = " + std::string(100, 'n'),
       "NOTFOUND: value cut to its first 79 characters",
       [] { return Nodiz == std::string(79, 'n'); }},
      {"ADDTOTOP" + std::string(125, ' ') + "X",
       "ADDTOTOP: line longer than 128 characters; the rest is dropped",
       [] { return AddToTop; }},
      // Lines that say what they set: no word.
      {"MAXLINES = $14", nullptr, [] { return Maxlines == 20; }},
      {"WRAPCHAR = x", nullptr, [] { return PreDesc == "X"; }},
      {"ADDTOTOP   ; on top", nullptr, [] { return AddToTop; }},
      {"LOGFILE = " + std::string(200, 'l'), nullptr,
       [] { return DizFiles::logname == std::string(200, 'L'); }},
      {"; ADDTOTOP", nullptr, unchanged},
      {"", nullptr, unchanged},
      // PRUNE stands alone or takes ALL or SHOW.
      {"prune", nullptr, [] { return Prune == PruneMode::On; }},
      {"PRUNE = all", nullptr, [] { return Prune == PruneMode::All; }},
      {"PRUNE show", nullptr, [] { return Prune == PruneMode::Show; }},
      {"PRUNE = yes", "PRUNE: \"YES\" is none of ALL and SHOW; line ignored",
       [] { return Prune == PruneMode::Off; }},
      {"PRUNE=", "PRUNE: no value given; line ignored",
       [] { return Prune == PruneMode::Off; }},
      {"PRUEN", "PRUEN: unknown key; line ignored; did you mean PRUNE?",
       [] { return Prune == PruneMode::Off; }},
  };
  // The line number is fixed at 1 because each row's file consists of a single line.
  const std::string at = "tulvek: " + (dir_ / "TULVEK.CFG") + ":1: ";
  for (const Row& r : rows) {
    SettingsSnapshot defaults;
    testing::internal::CaptureStderr();
    Cfg(r.line + "\r\n");
    std::string err = testing::internal::GetCapturedStderr();
    // A null note demands complete silence, so this also fails when a harmless line begins to draw
    // a note.
    EXPECT_EQ(err, r.note ? at + r.note + "\n" : "") << r.line;
    EXPECT_TRUE(r.holds()) << r.line;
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

// The same text goes to two keys with different ranges, 0 to 255 and 0 to 65535, so each row shows
// both limits at work.
TEST_F(ReadCfgTest, NumbersAreHeldInTheirRange) {
  struct Row {
    const char* value;
    // What the one text must give for MAXLINES and for IGNOREOLDER, in that order.
    int maxlines, idays;
  };
  // The dollar sign marks hexadecimal: $FF is 255, and $10000 is 65536, one past the upper limit,
  // so it becomes 65535. 300 is cut to 255 for MAXLINES but fits IGNOREOLDER. Twenty nines must
  // end at the limit and not wrap around. Zero stands both for values below the range, such as -1,
  // and for text that is no number, such as 0x10 or 12a.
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
  // No snapshot is needed for each row, as every row sets both values again, even when its text is
  // not a number.
  for (const Row& r : rows) {
    Cfg(std::string("MAXLINES = ") + r.value + "\r\nIGNOREOLDER = " + r.value +
        "\r\n");
    EXPECT_EQ(Maxlines, r.maxlines) << r.value;
    EXPECT_EQ(Idays, r.idays) << r.value;
  }
}

TEST_F(ReadCfgTest, ListsKeepTheirFirstEntries) {
  std::string text;
  for (int i = 1; i <= 6; ++i) {
    text += "SEARCHFOR = D" + std::to_string(i) + ".DIZ\r\n";
    text += "DONTADOPT = *.X" + std::to_string(i) + "\r\n";
  }
  testing::internal::CaptureStderr();
  Cfg(text);
  // The lines beyond the fourth name and the fifth pattern are said.
  const std::string at = "tulvek: " + (dir_ / "TULVEK.CFG") + ":";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            at +
                "9: SEARCHFOR: \"D5.DIZ\" ignored: four names besides "
                "FILE_ID.DIZ are the most\n" +
                at +
                "11: SEARCHFOR: \"D6.DIZ\" ignored: four names besides "
                "FILE_ID.DIZ are the most\n" +
                at +
                "12: DONTADOPT: \"*.X6\" ignored: five patterns are the "
                "most\n");
  // Entries past the limit are dropped and do not push out earlier ones: FILE_ID.DIZ keeps slot 0
  // and D1 to D4 fill the other four.
  EXPECT_EQ(NumOfDescfiles, 5);
  EXPECT_EQ(DescFiles[0], "FILE_ID.DIZ");
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(DescFiles[i], "D" + std::to_string(i) + ".DIZ");
  EXPECT_EQ(NumOfBad, 5);
  for (int i = 0; i < 5; ++i)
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
  // The notes quote each name as it was written, sub/desc.diz in small letters included.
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
  // Six refusals use up no slot: the count is the built-in name plus the one good name, which
  // lands at index 1.
  EXPECT_EQ(NumOfDescfiles, 2);
  EXPECT_EQ(DescFiles[1], "DESC.SDI");
}

// Unlike the lists, which gather entries, a key with a single value is simply overwritten by its
// later line.
TEST_F(ReadCfgTest, LaterLinesWinForSingleValues) {
  Cfg("MAXLINES = 5\r\nWORKPATH = A\r\nMAXLINES = 7\r\nWORKPATH = B\\\r\n");
  EXPECT_EQ(Maxlines, 7);
  // The value already ends in a backslash, so none is added.
  EXPECT_EQ(Workpath, "B\\");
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
  // This line is far longer than 128 characters and its value longer than 79, so both limits have
  // to be lifted for path keys.
  std::string path300 = "ARCPATH = " + std::string(300, 'a');
  // Ends in a backslash already and must come out with exactly one.
  std::string list = "FILESBBSPATH=" + std::string(150, 'f') + "\\";
  // The log is a file name, so no backslash is appended; the blank and the comment after it are
  // cut off.
  std::string log = "LOGFILE " + std::string(140, 'l') + "\\RUN.LOG ; note";
  // TOUCHFILES comes directly after the overlong line to show that the dropped rest is skipped up
  // to the line end and not read as a line of its own.
  Cfg(longline + "\r\nTOUCHFILES\r\n" + longvalue + "\r\n" + path79 + "\r\n" +
      path300 + "\r\n" + list + "\r\n" + log + "\r\n");
  // Had the X counted, the line would have been a switch with a value and would have been ignored.
  EXPECT_TRUE(AddToTop);
  EXPECT_TRUE(Touchfile);
  EXPECT_EQ(Nodiz, std::string(79, 'n'));
  // 79 characters is as much as an ordinary value holds; the added backslash makes this path 80
  // long.
  EXPECT_EQ(Workpath, std::string(79, 'W') + "\\");
  EXPECT_EQ(Arcpath, std::string(300, 'A') + "\\");
  EXPECT_EQ(Fbbspath, std::string(150, 'F') + "\\");
  EXPECT_EQ(DizFiles::logname, std::string(140, 'L') + "\\RUN.LOG");
}

// The command line's --prune options over PRUNE: --prune alone keeps the
// file's ALL or SHOW, the others say what they say.
TEST_F(ReadCfgTest, PruneOptionsOverTheFile) {
  // The mode the file set, the mode asked for on the command line, and the mode that must come out
  // of the two.
  struct Row {
    PruneMode file, asked, result;
  };
  using M = PruneMode;
  // On is the one request that gives way: over All or Show it keeps the file's mode, over Off it
  // gives On. Off, All and Show replace whatever the file said.
  const Row rows[] = {
      {M::Off, M::On, M::On},     {M::All, M::On, M::All},
      {M::Show, M::On, M::Show},  {M::All, M::Show, M::Show},
      {M::Show, M::All, M::All},  {M::All, M::Off, M::Off},
      {M::Off, M::Show, M::Show},
  };
  // Reads no file: the globals are set by hand and ApplyOptions alone is tested. Each row sets all
  // three inputs, so nothing carries over between rows.
  for (const Row& r : rows) {
    Prune = r.file;
    PruneGiven = true;
    PruneAsked = r.asked;
    ApplyOptions();
    EXPECT_EQ(Prune, r.result) << int(r.file) << " " << int(r.asked);
  }
  // PruneAsked still holds Show from the last row. With PruneGiven false it must be ignored, and
  // the file's All must stay.
  PruneGiven = false;
  Prune = M::All;
  ApplyOptions();
  EXPECT_EQ(Prune, M::All);
}

// In the text, the hexadecimal escape for Ctrl-Z ends before TOUCHFILES only because T is not a
// hexadecimal digit; a key starting with A to F there would be swallowed into the escape.
TEST_F(ReadCfgTest, TextFileRules) {
  // A file saved by a Linux editor: LF alone ends a line; Ctrl-Z still ends
  // the file.
  Cfg("MAXLINES = 3\n\r\nADDTOTOP\nMAXLINELENGTH 60\r\n\x1aTOUCHFILES\n");
  EXPECT_EQ(Maxlines, 3);
  EXPECT_EQ(lineLength, 60);
  EXPECT_TRUE(AddToTop);
  // The key stands right behind the Ctrl-Z, so it must not be read although a proper line end
  // follows it.
  EXPECT_FALSE(Touchfile);
  // The last line needs no line end.
  Cfg("DELETEGFXCHARS");
  // This text is a single key with neither CR nor LF, so the end of the file has to complete the
  // line.
  EXPECT_TRUE(DELGfx);
}

}  // namespace
}  // namespace DizCFG
