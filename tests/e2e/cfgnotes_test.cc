// A TULVEK.CFG with mistakes: each line that sets nothing, or not what it
// says, is said on standard error with the file and the line number, and
// the run is the one the same file gives without those words: the same
// summary, the same list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/area.h"
#include "support/harness.h"

namespace {

using namespace testsupport;

TEST(CfgNotes, SayEachFindingAndChangeNoSetting) {
  const std::string faulty =
      "; the area's settings\r\n"
      "DLCOUNTR = [00]\r\n"
      "MAXLINES = abc\r\n"
      "ADDARCINFO = yes\r\n"
      "MAXLINELENGTH = 999\r\n"
      "DONTCHECK = ACE\r\n"
      "\r\n"
      "NEXTCOLLUMNS\r\n";
  // What the faulty file comes to.
  const std::string plain = "MAXLINES = 0\r\nMAXLINELENGTH = 255\r\n";
  Result runs[2];
  std::string lists[2];
  for (int i = 0; i < 2; ++i) {
    TempDir d;
    mkdir((d / "area").c_str(), 0755);
    WriteFile(d / "area/NOTES.TXT", "an upload");
    WriteFile(d / "area.cfg", i == 0 ? faulty : plain);
    Options o;
    o.cwd = d / "area";
    runs[i] = testsupport::Run({Tulvek(), "--config", d / "area.cfg"}, o);
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].out << runs[i].err;
    lists[i] = ReadFile(d / "area/FILES.BBS");
    if (i == 0) {
      const std::string at = "tulvek: " + (d / "area.cfg") + ":";
      EXPECT_EQ(runs[0].err,
                at +
                    "2: DLCOUNTR: unknown key; line ignored; did you mean "
                    "DLCOUNTER?\n" +
                    at + "3: MAXLINES: \"abc\" is not a number; taken as 0\n" +
                    at +
                    "4: ADDARCINFO: a switch stands alone and takes no "
                    "value; line ignored\n" +
                    at +
                    "5: MAXLINELENGTH: \"999\" is not within 0 to 255; "
                    "taken as 255\n" +
                    at +
                    "6: DONTCHECK: \"ACE\" is none of ARC, ZOO, LZH, ARJ, "
                    "ZIP, RAR, 7Z and PAK; line ignored\n" +
                    at + "8: NEXTCOLLUMNS: no value given; line ignored\n");
    }
  }
  EXPECT_EQ(runs[1].err, "");
  EXPECT_EQ(runs[0].out, runs[1].out);
  EXPECT_EQ(lists[0], lists[1]);
  EXPECT_EQ(lists[0], NameLine("NOTES.TXT", kNodiz));
}

// The configuration files that come with the program say what they set.
TEST(CfgNotes, NoneForTheShippedFiles) {
  for (const char* cfg : {"/packaging/TULVEK.CFG", "/examples/TULVEK.CFG"}) {
    TempDir d;
    WriteFile(d / "NOTES.TXT", "an upload");
    Options o;
    o.cwd = d.path();
    Result r = testsupport::Run({Tulvek(), "--config=" + SourceDir() + cfg}, o);
    EXPECT_EQ(r.exit_code, 0) << cfg << r.out << r.err;
    EXPECT_EQ(r.err, "") << cfg;
  }
}

}  // namespace
