// A board's configuration file: the lines an area reads, its sections, and
// the board file shipped with the systemd examples.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/readcfg_test.h"
#include "DIZCFG/settings_snapshot.h"
#include "support/harness.h"

namespace DizCFG {
namespace {

using cfgtest::ReadCfgTest;

// A board's file: an area reads the lines before the first AREA line and
// its own section, as one file of those lines; lists append and switches
// set. An AREA without a directory begins a section no area takes.
TEST_F(ReadCfgTest, AnAreaReadsTheLinesBeforeTheFirstAreaAndItsSection) {
  const std::string board =
      "MAXLINES = 5\r\nDONTADOPT = *.GIF\r\n"
      "AREA = one\r\nMAXLINES = 7\r\nDONTADOPT = *.JPG\r\nADDTOTOP\r\n"
      "area=Two/Files\r\nNOTFOUND = two's\r\n"
      "AREA =\r\nWRAPCHAR = x\r\n"
      "AREA = three\r\n";
  struct Row {
    int section;
    uint8_t maxlines, nbad;
    bool top;
    const char* nodiz;
  } rows[] = {
      {0, 7, 2, true, " File imported by TULVEK v0.9"},
      {1, 5, 1, false, "two's"},
      {2, 5, 1, false, " File imported by TULVEK v0.9"},
      {kSectionOfDir, 5, 1, false, " File imported by TULVEK v0.9"},
  };
  testing::internal::CaptureStderr();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.section);
    SettingsSnapshot defaults;
    Section = r.section;
    Cfg(board);
    EXPECT_EQ(Maxlines, r.maxlines);
    EXPECT_EQ(NumOfBad, r.nbad);
    EXPECT_EQ(BadFiles[0], "*.GIF");
    EXPECT_EQ(BadFiles[1], r.nbad > 1 ? "*.JPG" : "");
    EXPECT_EQ(AddToTop, r.top);
    EXPECT_EQ(Nodiz, r.nodiz);
    EXPECT_EQ(PreDesc, " ");
    defaults.Restore();
    Section = kSectionOfDir;
  }
  // Said once, however often the file is read.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tulvek: " + (dir_ / "TULVEK.CFG") +
                ":9: AREA: no value given; its section is for no area\n");
  // The areas as written, letters kept; nothing set, nothing said.
  testing::internal::CaptureStderr();
  SettingsSnapshot before;
  EXPECT_EQ(BoardAreas(dir_ / "TULVEK.CFG"),
            (std::vector<std::string>{"one", "Two/Files", "three"}));
  EXPECT_EQ(Maxlines, before.lines);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(BoardAreas(dir_ / "NONE.CFG").empty());
}

// The board file that comes with the systemd examples says what it sets,
// in every section.
TEST_F(ReadCfgTest, TheShippedBoardFileSaysWhatItSets) {
  const std::string file =
      testsupport::SourceDir() + "/examples/systemd/board.cfg";
  std::vector<std::string> areas = BoardAreas(file);
  EXPECT_EQ(areas, (std::vector<std::string>{"uploads", "dos", "windows",
                                             "games", "utils"}));
  testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < areas.size(); ++i) {
    SettingsSnapshot defaults;
    Section = int(i);
    ReadCfgFrom(file);
    defaults.Restore();
  }
  Section = kSectionOfDir;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace DizCFG
