// The notes the reader gives on standard error for lines that set nothing
// or not what they say.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/readcfg_test.h"
#include "DIZCFG/settings_snapshot.h"
#include "DIZFILES/dizfiles.h"

namespace DizCFG {
namespace {

using cfgtest::ReadCfgTest;

// Lines that set nothing, or not what they say, are said on standard error
// with the file and the line number; the settings are those of the lines
// read without a word.
TEST_F(ReadCfgTest, NotesOnLinesThatSetNothingOrNotWhatTheySay) {
  // One row is a whole configuration file of a single line, paired with the exact note it draws
  // and the state it must leave. Both halves matter: a line can be noted and still set something,
  // as "maxlines = 300" does when it leaves 255.
  struct Row {
    // Held as a std::string because the long rows are built at run time, such as "NOTFOUND = "
    // followed by 100 letters. It carries no line end; the loop adds one.
    std::string line;
    const char* note;  // after "tulvek: FILE:1: "; nullptr: none
    // Takes no arguments and reads the global settings at the moment it is called, so it has to
    // run after the row is read and before the defaults are put back.
    std::function<bool()> holds;
  };
  // Shared by rows whose line must be ignored. It samples settings instead of comparing them all,
  // so rows for keys it does not look at, such as ALSOCHECK, DIZCHARSET and PRUNE, bring their own
  // check.
  auto unchanged = [] {
    // The numbers and texts are the defaults written out; a changed default for one of these
    // settings has to be changed here too.
    return !AddToTop && !AddArcInfo && Maxlines == 20 && Idays == 0 &&
           DLCstring.empty() && DizFiles::logname.empty() && ZIP && ARC &&
           NumOfDescfiles == 1 && PreDesc == " ";
  };
  // Limits are probed from both sides. "$10000" is hexadecimal for 65536, one more than
  // IGNOREOLDER holds, so 65535 is kept. The quoted "| :: " has five characters and is refused,
  // while "ab C" has four and passes. NEXTCOLLUMNS = 100 overtakes the default line length of 78,
  // so the note names MAXLINELENGTH although the line sets the other key; a length of 14 equals
  // the default NEXTCOLLUMNS and draws no note. In the ADDTOTOP row the X is character 134, past
  // the 128 that count, so the switch still stands alone.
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
      // The list's name is read whole, up to its capacity.
      {"FILESBBSNAME = " + std::string(300, 'n'),
       "FILESBBSNAME: value cut to its first 255 characters",
       [] { return Fbbsname == std::string(255, 'n'); }},
      {"FILESBBSNAME = " + std::string(200, 'n'), nullptr,
       [] { return Fbbsname == std::string(200, 'n'); }},
      {"ADDTOTOP" + std::string(125, ' ') + "X",
       "ADDTOTOP: line longer than 128 characters; the rest is dropped",
       [] { return AddToTop; }},
      // Lines that say what they set: no word.
      {"MAXLINES = $14", nullptr, [] { return Maxlines == 20; }},
      {"WRAPCHAR = x", nullptr, [] { return PreDesc == "X"; }},
      {"ADDTOTOP   ; on top", nullptr, [] { return AddToTop; }},
      {"LOGFILE = " + std::string(200, 'l'), nullptr,
       [] { return DizFiles::logname == std::string(200, 'l'); }},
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
  // The line number is 1 in every expected note because each row's file holds just that one line.
  const std::string at = "tulvek: " + (dir_ / "TULVEK.CFG") + ":1: ";
  for (const Row& r : rows) {
    // Taken before the row is read, so that it holds the defaults and not what the row sets.
    SettingsSnapshot defaults;
    // GoogleTest allows one capture of standard error at a time, so each pass must end its own
    // before the next begins.
    testing::internal::CaptureStderr();
    // With the line end added, the empty row becomes a file of one blank line, not a file of no
    // bytes.
    Cfg(r.line + "\r\n");
    std::string err = testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so a second note or a missing line end fails as well. A
    // null note expects complete silence. The row's line is printed on failure, since the loop
    // gives no other hint which row it was.
    EXPECT_EQ(err, r.note ? at + r.note + "\n" : "") << r.line;
    EXPECT_TRUE(r.holds()) << r.line;
    // Without this, rows would leak into each other: SEARCHFOR leaves two description files, and
    // the later tab row expects one. The checks above are EXPECT and not ASSERT, so a failing row
    // still gets here and the remaining rows still run.
    defaults.Restore();
  }
}

}  // namespace
}  // namespace DizCFG
