// The wrap text of continuation lines: one character unquoted (upper
// case), up to four in double quotes as written, blanks included; each
// continuation line and the closing line are NEXTCOLLUMNS - 1 blanks, the
// text and the description line, cut at MAXLINELENGTH. A quoted value
// that is empty or too long sets nothing, with a note.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/area.h"
#include "support/harness.h"

namespace {

using namespace testsupport;

TEST(WrapText, QuotedAndUnquotedValues) {
  struct Case {
    std::string line;  // the WRAPCHAR line of TULVEK.CFG
    std::string text;  // the wrap text it gives
    std::string note;  // after "FILE:LINE: ", or empty
  };
  const Case cases[] = {
      {"WRAPCHAR = |", "|", ""},
      {"WRAPCHAR = x", "X", ""},
      {"WRAPCHAR = \"| \"", "| ", ""},
      {"WRAPCHAR = \"ab C\"   ; kept as written", "ab C", ""},
      {"WRAPCHAR=\"=\"", "=", ""},
      {"WRAPCHAR = \"\"", " ",
       "WRAPCHAR: \"\" holds no character; line ignored"},
      {"WRAPCHAR = \"12345\"", " ",
       "WRAPCHAR: \"12345\" is more than 4 characters; line ignored"},
  };
  const std::string diz =
      "Wrap test tool\r\nsecond line here\r\n"
      "a third line long enough to be cut at the length\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir d;
    mkdir((d / "area").c_str(), 0755);
    MakeRawZip(d / "area/WRAP.ZIP", {{"FILE_ID.DIZ", diz}});
    WriteFile(d / "area.cfg", c.line + "\r\nMAXLINELENGTH = 40\r\n");
    Options o;
    o.cwd = d / "area";
    Result r = testsupport::Run({Tulvek(), "--config=" + (d / "area.cfg")}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, c.note.empty() ? ""
                                    : "tulvek: " + (d / "area.cfg") +
                                          ":1: " + c.note + "\n");
    const std::string indent = std::string(13, ' ') + c.text;
    const std::string third = indent + "a third line long enough to be cut";
    EXPECT_EQ(ReadFile(d / "area/FILES.BBS"),
              NameLine("WRAP.ZIP", "Wrap test tool") + indent +
                  "second line here\r\n" + third.substr(0, 40) + "\r\n" +
                  indent + "\r\n");
    EXPECT_NE(r.out.find("Pre desc. char = " + c.text + " Download counter = "),
              std::string::npos)
        << r.out;
  }
}

// The closing line carries the statistics behind the whole text, uncut.
TEST(WrapText, ClosingLineWithStatistics) {
  TempDir d;
  mkdir((d / "area").c_str(), 0755);
  MakeRawZip(d / "area/WRAP.ZIP", {{"FILE_ID.DIZ", "Wrap test tool\r\n"}});
  WriteFile(d / "area.cfg",
            "WRAPCHAR = \">> \"\r\nNEXTCOLLUMNS = 3\r\nMAXLINELENGTH = "
            "20\r\nADDARCINFO\r\n");
  Options o;
  o.cwd = d / "area";
  Result r = testsupport::Run({Tulvek(), "--config=" + (d / "area.cfg")}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string list = ReadFile(d / "area/FILES.BBS");
  const std::string first = NameLine("WRAP.ZIP", "Wrap te");
  ASSERT_EQ(list.substr(0, first.size()), first);
  std::string closing = list.substr(first.size());
  EXPECT_EQ(closing.substr(0, 9), "  >> Len:") << closing;
  EXPECT_GT(closing.size(), 22u) << closing;  // longer than the cut
}

}  // namespace
