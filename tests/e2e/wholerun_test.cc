// Whole runs over a file area of real archives of all five types, made by
// Debian's zip, arj and arc and by the test writers for LZH and ZOO: the
// list, the log and the console, byte for byte, and each archive's true
// statistics.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "support/arcwriter.h"
#include "support/area.h"
#include "support/harness.h"
#include "support/sample_cfg.h"

namespace {

using testsupport::AfterSummary;

using testsupport::Figures;
using testsupport::MustRun;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::TrueFigures;
using testsupport::WriteFile;

// The two lines each end in CRLF, and the archive type opens the first, so a description credited
// to the wrong archive shows up in the comparison.
std::string Desc(const std::string& type) {
  return type +
         " demo archive, version 1.0\r\nIt packs a text file that says a "
         "lot.\r\n";
}
// A text that packs well, so that the ratios differ from 0.
const std::string kText = [] {
  // Sixty copies of a 42-byte line, CRLF included, make a member of 2,520 bytes.
  std::string t;
  for (int i = 0; i < 60; ++i)
    t += "All work and no play makes a dull sysop.\r\n";
  return t;
}();

// The five archives in `area`, plus files for the never-process patterns.
void MakeArea(const std::string& work, const std::string& area) {
  // mkdir makes one level only, so the parents of both paths must exist before the call.
  mkdir(work.c_str(), 0777);
  mkdir(area.c_str(), 0777);
  // Each type gets its own directory with the same two members. The archiver works from there,
  // which lets it be given bare member names and keeps paths out of the archive.
  auto stage = [&](const std::string& type) {
    std::string dir = work + "/" + type;
    mkdir(dir.c_str(), 0777);
    WriteFile(dir + "/FILE_ID.DIZ", Desc(type));
    WriteFile(dir + "/README.TXT", kText);
    return dir;
  };
  MustRun(stage("ZIP"), {"/usr/bin/zip", "-q", "-X", area + "/DEMO.ZIP",
                         "FILE_ID.DIZ", "README.TXT"});
  MustRun(stage("ARJ"), {"/usr/bin/arj", "a", "-e", "-y", area + "/DEMO.ARJ",
                         "FILE_ID.DIZ", "README.TXT"});
  MustRun(stage("ARC"), {"/usr/bin/arc", "a", area + "/DEMO.ARC", "FILE_ID.DIZ",
                         "README.TXT"});
  testsupport::WriteLzh(area + "/DEMO.LZH",
                        {{"FILE_ID.DIZ", Desc("LZH")}, {"README.TXT", kText}});
  testsupport::WriteZoo(area + "/DEMO.ZOO",
                        {{"FILE_ID.DIZ", Desc("ZOO")}, {"README.TXT", kText}});
  // This archive has DESC.SDI and no FILE_ID.DIZ: the default run gives it the import line, and
  // the sample configuration takes its description.
  std::string sdi = work + "/SDI";
  mkdir(sdi.c_str(), 0777);
  WriteFile(sdi + "/DESC.SDI", "Second description name\r\n");
  MustRun(sdi, {"/usr/bin/zip", "-q", "-X", area + "/SDI.ZIP", "DESC.SDI"});
  WriteFile(area + "/PIC.GIF", "GIF89a");
  WriteFile(area + "/NEWFILES.TXT", "new files");
}

// The figures a closing line carries: "Len:" 7, " #Files:" 4, " Ratio:" 5.
Figures FromClosingLine(const std::string& line) {
  Figures f;
  // Fields are read at fixed offsets from "Len:", e.g. "Len:  18092 #Files:   1 Ratio:61.3%" gives
  // "  18092" at +4, "   1" at +19 and "61.3%" at +30. The number parsers skip leading blanks and
  // stop at the percent sign. Checking the labels between them catches a figure that has outgrown
  // its width and shifted the rest.
  std::size_t p = line.find("Len:");
  EXPECT_NE(p, std::string::npos) << line;
  // EXPECT lets the function go on, and npos + 4 would wrap round to 3, so a line without figures
  // must return here with the default ones.
  if (p == std::string::npos) return f;
  f.length = std::stoll(line.substr(p + 4, 7));
  EXPECT_EQ(line.substr(p + 11, 8), " #Files:");
  f.files = std::stoll(line.substr(p + 19, 4));
  EXPECT_EQ(line.substr(p + 23, 7), " Ratio:");
  f.saved = std::stod(line.substr(p + 30, 5));
  return f;
}

TEST(WholeRun, DefaultSettings) {
  TempDir d;
  std::string area = d / "area";
  MakeArea(d / "work", area);
  Options o;
  o.cwd = area;
  Result r = testsupport::Run({testsupport::Tulvek()}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string out, list;
  // The types stand in name order because the expected console and list follow the order of
  // processing; NEWFILES, PIC and SDI sort after every DEMO name.
  for (std::string type : {"ARC", "ARJ", "LZH", "ZIP", "ZOO"}) {
    out += " Now...processing... DEMO." + type + "\r\n" +
           "...FILE_ID.DIZ found in DEMO." + type +
           " and added to FILES.BBS\r\n";
    // DEMO.ZIP and five blanks put the description at offset 13, while continuation lines are
    // indented by 14. A line of 14 blanks closes the entry.
    list += "DEMO." + type + "     " + type + " demo archive, version 1.0\r\n" +
            "              It packs a text file that says a lot.\r\n" +
            "              \r\n";
  }
  out +=
      " Now...processing... NEWFILES.TXT\r\n Now...processing... PIC.GIF\r\n"
      " Now...processing... SDI.ZIP\r\n";
  list +=
      "NEWFILES.TXT  File imported by TULVEK v0.9\r\n"
      "PIC.GIF       File imported by TULVEK v0.9\r\n"
      "SDI.ZIP       File imported by TULVEK v0.9\r\n";
  EXPECT_EQ(AfterSummary(r.out), out);
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), list);
}

TEST(WholeRun, SampleConfiguration) {
  TempDir d;
  std::string c = d / "c", dd = d / "d", area = d / "c/FILES";
  // Parents come before their children, as each mkdir makes one level. c/FILES is left to
  // MakeArea, which needs c to be there already.
  for (const std::string& dir :
       {c, dd, dd + "/TEMP", c + "/BBS", c + "/BBS/FILES", c + "/ARCHIVE"})
    mkdir(dir.c_str(), 0777);
  MakeArea(d / "work", area);
  // A private copy, so that the TULVEK.CFG written beside it serves this run alone.
  std::string prog = testsupport::InstallCopy(d / "prog");
  testsupport::InstallCopy(c + "/ARCHIVE");  // the archivers the listing names
  // The sample configuration, its drives mapped to scratch directories.
  WriteFile(d / "prog/TULVEK.CFG", testsupport::kSampleCfg);
  // This text is used twice more: the new list must begin with it unchanged, and FILES.BAK must
  // equal it.
  const std::string old =
      "Files of the demo area\r\nOLD.ZIP      [12] An old entry\r\n";
  WriteFile(c + "/BBS/FILES/FILES.BBS", old);

  Options o;
  o.cwd = area;
  o.env["TULVEK_DRIVE_C"] = c;
  o.env["TULVEK_DRIVE_D"] = dd;
  // Keeps libfaketime from shifting the file times that stat reports; only the clock is set.
  o.env["NO_FAKE_STAT"] = "1";
  // The set clock makes the log's opening line predictable. It shows the time to the minute, so
  // the seconds don't matter.
  Result r =
      testsupport::Run({"/usr/bin/faketime", "2026-12-21 23:36:12", prog}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::string out, log = "\r 2026 ! 12 ! 21   23:36\r...Begin TULVEK\r\n",
                   list = old;
  for (std::string type : {"ARC", "ARJ", "LZH", "ZIP", "ZOO"}) {
    std::string name = "DEMO." + type;
    out += " Now...processing... " + name + "\r\n";
    log += "...Processing file : " + name + "\r\n";
    // Under this configuration these two are processed but get the "No description available"
    // line, with no closing figures and no "found" message.
    if (type == "ARC" || type == "ZOO") {
      list += name + "     [00] No description available\r\n";
      continue;
    }
    out += "...FILE_ID.DIZ found in " + name + " and added to FILES.BBS\r\n";
    log += "...FILE_ID.DIZ found in " + name + " added\r\n";
    list += name + "     [00] " + type + " demo archive, version 1.0\r\n" +
            "               |It packs a text file that says a lot.\r\n";
    // A bare "Len:" is a marker and never compared as text; the loop below swaps the comparison
    // for a check of the figures.
    list += "               |Len:\r\n";  // the figures are checked below
  }
  out +=
      " Now...processing... SDI.ZIP\r\n...DESC.SDI found in SDI.ZIP and added "
      "to FILES.BBS\r\n";
  log +=
      "...Processing file : SDI.ZIP\r\n...DESC.SDI found in SDI.ZIP "
      "added\r\n...End TULVEK!\r\n";
  EXPECT_EQ(AfterSummary(r.out), out);
  EXPECT_EQ(ReadFile(c + "/BBS/IMPORT.LOG"), log);
  EXPECT_EQ(ReadFile(c + "/BBS/FILES/FILES.BAK"), old);

  // The list, with each closing line's figures held against the archive's.
  std::string got = ReadFile(c + "/BBS/FILES/FILES.BBS");
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < got.size();) {
    std::size_t e = got.find("\r\n", p);
    lines.push_back(got.substr(p, e - p));
    p = e + 2;
  }
  std::vector<std::string> want;
  // The expected list ends in CRLF, so the split leaves no empty last element and the SDI.ZIP
  // lines can be pushed straight after it.
  for (std::size_t p = 0; p < list.size();) {
    std::size_t e = list.find("\r\n", p);
    want.push_back(list.substr(p, e - p));
    p = e + 2;
  }
  want.push_back("SDI.ZIP      [00] Second description name");
  want.push_back("               |Len:");
  // Must stop the test on a mismatch, since the loop uses one index for both vectors.
  ASSERT_EQ(lines.size(), want.size()) << got;
  // Carries the name from an entry's first line down to its closing line, which doesn't repeat it:
  // "DEMO.ZIP     [00] ..." is cut at the first blank to DEMO.ZIP.
  std::string archive;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("DEMO.", 0) == 0 || lines[i].rfind("SDI.", 0) == 0)
      archive = lines[i].substr(0, lines[i].find(' '));
    if (want[i] == "               |Len:") {
      // The true figures come from the archive itself, as the packed sizes depend on the archiver
      // that made it.
      Figures t = TrueFigures(area + "/" + archive);
      Figures f = FromClosingLine(lines[i]);
      EXPECT_EQ(f.length, t.length) << archive << ": " << lines[i];
      EXPECT_EQ(f.files, t.files) << archive << ": " << lines[i];
      // A ratio rounded to a whole percent can be off by 0.5; the extra 0.01 allows for
      // floating-point error.
      EXPECT_LE(std::fabs(f.saved - t.saved), 0.51)
          << archive << ": " << lines[i];
    } else {
      EXPECT_EQ(lines[i], want[i]);
    }
  }
  // The skipped patterns are not listed; the processed archives are stamped.
  EXPECT_EQ(got.find("PIC.GIF"), std::string::npos);
  struct stat st {};
  stat((area + "/DEMO.ZIP").c_str(), &st);
  // DOS file times count seconds in steps of two, so a stamped time is even.
  EXPECT_EQ(st.st_mtime % 2, 0);
}

// LHA's closing figures from the LHA 2.55e fixture: 18,092 bytes packed to
// 7,004 show the ratio to one decimal.
TEST(WholeRun, LhaRatioToOneDecimal) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH");
  TempDir d;
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  std::string prog = testsupport::InstallCopy(d / "prog");
  testsupport::CopyFile(testsupport::FixturePath("LHA255E.LZH"),
                        area + "/LHA255E.LZH");
  WriteFile(d / "prog/TULVEK.CFG",
            "SEARCHFOR GPL-2\r\nMAXLINES 1\r\nMAXLINELENGTH 40\r\n");
  Options o;
  o.cwd = area;
  Result r = testsupport::Run({prog, "/A", "*.LZH"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The 13-column name field, 20 blanks and "GNU GEN" make exactly the 40 characters of
  // MAXLINELENGTH, so the limit covers the name too. MAXLINES 1 leaves one line of text, and the
  // closing line comes on top of it. The ratio is the share saved: 1 - 7004/18092 = 0.6129, shown
  // as 61.3%.
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            "LHA255E.LZH  " + std::string(20, ' ') +
                "GNU GEN\r\n"
                "              Len:  18092 #Files:   1 Ratio:61.3%\r\n");
}

}  // namespace
