#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DIZCFG/dizcfg.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"
#include "support/harness.h"

namespace {

using testsupport::Exists;
using testsupport::TempDir;
using testsupport::WriteFile;

// A listing file in a scratch work directory, read by the statistics reader.
class ArcInfo : public testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "T").c_str(), 0777);
    DizCFG::Workpath = dir_.path() + "/";
    DizCFG::NumOfDescfiles = 1;
    DizCFG::DescFiles[0] = "FILE_ID.DIZ";
    for (int i = 1; i < 5; ++i) DizCFG::DescFiles[i] = "";
    dos::DosError = 0;
    Tulvek::ArcLength = "old";
    Tulvek::ArcNrFiles = "old";
    Tulvek::ArcRatio = "old";
  }
  void TearDown() override { DizCFG::Workpath = ""; }
  uint8_t Check(const std::string& listing) {
    WriteFile(dir_ / "T/ARCINFO", listing);
    uint8_t r = Tulvek::CheckArcInfo();
    EXPECT_FALSE(Exists(dir_ / "T/ARCINFO"));
    return r;
  }
  std::string Stats() {
    return Tulvek::ArcLength.str() + "|" + Tulvek::ArcNrFiles.str() + "|" +
           Tulvek::ArcRatio.str();
  }
  TempDir dir_;
};

// A line with each text placed at its column (counted from 1).
std::string At(
    std::initializer_list<std::pair<std::size_t, std::string>> parts) {
  std::string l;
  for (const auto& [col, text] : parts) {
    if (l.size() < col - 1) l.resize(col - 1, ' ');
    l.replace(col - 1, text.size(), text);
  }
  return l;
}

TEST_F(ArcInfo, LayoutsOfTheLastLine) {
  struct Case {
    std::string last, stats;
  } cases[] = {
      // character 28 is "%"
      {At({{5, "951"}, {26, "57%"}, {52, "   3"}}), "    951|   3|57%"},
      // character 7 is "f"
      {At({{1, "     3files"}, {17, "  18092"}, {36, "61.3%"}}),
       "  18092|   3|61.3%"},
      // character 8 is "f"
      {At({{1, "      2files"}, {17, "  12345"}, {37, " 51%"}}),
       "  12345|   2| 51%"},
      // character 13 is "%"
      {At({{1, "    1234"}, {11, "45% "}, {25, "  12"}}), "   1234|  12|45% "},
      // a line shorter than the ranges takes what exists
      {At({{5, "951"}, {26, "57%"}}), "    951||57%"},
      // empty, or fitting no layout: unknown
      {"", " ?| ?| ?"},
      {"Error: archive is damaged", " ?| ?| ?"},
  };
  for (const auto& c : cases) {
    Check("header\r\nFILE_ID.DIZ\r\n" + c.last + "\r\n");
    EXPECT_EQ(Stats(), c.stats) << c.last;
  }
}

TEST_F(ArcInfo, ChoosingTheDescriptionFile) {
  DizCFG::NumOfDescfiles = 3;
  DizCFG::DescFiles[1] = "DESC.SDI";
  DizCFG::DescFiles[2] = "README";
  EXPECT_EQ(Check("x\r\n  file_id.diz\r\n  desc.sdi\r\nt\r\n"), 0);
  EXPECT_EQ(Check("x\r\n  DESC.SDI  FILE_ID.DIZ\r\nt\r\n"),
            1);  // last configured
  // Only where the name stands whole: after the line's start, a blank or a
  // separator, before the line's end or a blank.
  struct Case {
    const char* line;
    uint8_t result;
  } whole[] = {
      {"  OLDFILE_ID.DIZ  12 bytes", Tulvek::kNoDescFile},
      {"  FILE_ID.DIZ.BAK", Tulvek::kNoDescFile},
      {"  FILE_ID.DIZX", Tulvek::kNoDescFile},
      {"README.ZIP", Tulvek::kNoDescFile},
      {"XFILE_ID.DIZ", Tulvek::kNoDescFile},
      {"FILE_ID.DIZ", 0},
      {"  docs/file_id.diz  12", 0},
      {"  DOCS\\FILE_ID.DIZ", 0},
      {"\tFILE_ID.DIZ\t12", 0},
      {"  1  README", 2},
  };
  for (const auto& c : whole)
    EXPECT_EQ(Check(std::string(c.line) + "\r\nt\r\n"), c.result) << c.line;
  // A line with a false name does not end the search.
  EXPECT_EQ(Check("  OLDFILE_ID.DIZ\r\n  README\r\nt\r\n"), 2);
  EXPECT_EQ(Check("nothing here\r\n"), Tulvek::kNoDescFile);
  EXPECT_EQ(Check(""), Tulvek::kNoDescFile);
  EXPECT_EQ(Stats(), " ?| ?| ?");
}

TEST_F(ArcInfo, NameOnTheLastLineLeavesItUpperCased) {
  // The "f" tests look for a lower-case letter, so they cannot hold.
  EXPECT_EQ(
      Check(
          At({{1, "     3files"}, {17, "  18092"}, {36, "61.3% FILE_ID.DIZ"}}) +
          "\r\n"),
      0);
  EXPECT_EQ(Stats(), " ?| ?| ?");
}

TEST_F(ArcInfo, DosErrorWithAListingReadsNothing) {
  dos::DosError = 2;
  EXPECT_EQ(Check("FILE_ID.DIZ\r\n    951                  57%\r\n"),
            Tulvek::kNoDescFile);
  EXPECT_EQ(Stats(), " ?| ?| ?");
  dos::DosError = 0;
}

TEST_F(ArcInfo, NoListingChangesNothing) {
  EXPECT_EQ(Tulvek::CheckArcInfo(), Tulvek::kNoDescFile);
  EXPECT_EQ(Stats(), "old|old|old");
}

TEST(QuoteArg, OnlyWhenTheNameNeedsIt) {
  EXPECT_EQ(Tulvek::QuoteArg("FOO.ZIP"), "FOO.ZIP");
  EXPECT_EQ(Tulvek::QuoteArg("/srv/my files\\FOO.ZIP"),
            "\"/srv/my files\\FOO.ZIP\"");
  EXPECT_EQ(Tulvek::QuoteArg("A\"B"), "\"A\"\"B\"");
  EXPECT_EQ(Tulvek::QuoteArg("A>B"), "\"A>B\"");
  EXPECT_EQ(Tulvek::QuoteArg("A|B"), "\"A|B\"");
  for (const char* c : {"\t", "\r", "\n", "\v", "\f", "<"})
    EXPECT_EQ(Tulvek::QuoteArg(std::string("A") + c + "B"),
              std::string("\"A") + c + "B\"")
        << int(c[0]);
}

TEST(ExtractionCommand, RootDirectoryGivesTwoSeparators) {
  DizCFG::DescFiles[0] = "FILE_ID.DIZ";
  Tulvek::posi = 0;
  Tulvek::fnam = "FOO.ZIP";
  Tulvek::cdir = "/";
  EXPECT_EQ(Tulvek::ExtractionCommand("PKUNZIP -o"),
            "/C PKUNZIP -o /\\FOO.ZIP FILE_ID.DIZ >NUL");
  Tulvek::cdir = "/srv/bbs files";
  EXPECT_EQ(Tulvek::ExtractionCommand("ZOO eO"),
            "/C ZOO eO \"/srv/bbs files\\FOO.ZIP\" FILE_ID.DIZ >NUL");
}

}  // namespace
