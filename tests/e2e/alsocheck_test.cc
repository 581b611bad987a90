// The opt-in types: with ALSOCHECK a RAR, a 7-Zip and a PAK archive of the
// period tools are listed with their descriptions and true figures, in the
// worker; without it they are uploads of no known type, as before, and the
// run summary is as it always was. DONTCHECK wins whatever the order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/area.h"
#include "support/harness.h"

namespace {

using namespace testsupport;

const char* const kArchives[] = {"7ZIP465.7Z", "PAK100.PAK", "RAR250.RAR"};

// TESTDAT2.TXT as the description, its first 27 characters on one line.
const std::string kSettings =
    "SEARCHFOR = TESTDAT2.TXT\r\nMAXLINES = 1\r\nMAXLINELENGTH = 40\r\n";
const std::string kDesc = "Lacus vulputate hendrerit e";
// The "not found" text, cut to the same 27 characters.
std::string NotFound(const std::string& name) {
  return NameLine(name, std::string(kNodiz).substr(0, 27));
}

class AlsoCheck : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_FIXTURES("7ZIP465.7Z", "PAK100.PAK", "RAR250.RAR");
    prog_ = InstallCopy(d_ / "prog");
    mkdir(Area().c_str(), 0755);
    for (const char* a : kArchives) CopyFile(FixturePath(a), Area() + "/" + a);
  }
  std::string Area() const { return d_ / "area"; }
  Result RunWith(const std::string& cfg,
                 std::map<std::string, std::string> env = {}) {
    WriteFile(d_ / "prog/TULVEK.CFG", cfg);
    Options o;
    o.cwd = Area();
    o.env = std::move(env);
    return testsupport::Run({prog_, "/A"}, o);
  }
  // The summary: what the run printed up to its walk.
  static std::string Summary(const std::string& out) {
    return out.substr(0, out.size() - AfterSummary(out).size());
  }
  TempDir d_;
  std::string prog_;
};

std::string Processing(const std::string& name, bool found) {
  std::string s = " Now...processing... " + name + "\r\n";
  if (found)
    s += "...TESTDAT2.TXT found in " + name + " and added to FILES.BBS\r\n";
  return s;
}

// The three members are 2009, 469 and 81410 bytes long (the fixtures'
// README). Saved: RAR 2.50 packs them to 931 + 162 + 21818 = 22911 bytes
// (72.7%); PAK 1.00 to 1181 + 336 + 22446 = 23963 (71.4%); 7-Zip 4.65 packs
// them in one solid stream, so the archive's 20656 bytes count (75.4%).
// RAR and 7-Zip list as PKUNZIP does ("73%"), PAK as ARC does ("71% ").
TEST_F(AlsoCheck, ListsEachWithItsDescriptionAndTrueFigures) {
  Result r = RunWith("ALSOCHECK = RAR\r\nALSOCHECK = 7z\r\nALSOCHECK PAK\r\n" +
                     kSettings);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(Summary(r.out).find("  Matching files = *.*\r\n"
                                "Also checking = RAR 7Z PAK\r\n\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(AfterSummary(r.out), Processing("7ZIP465.7Z", true) +
                                     Processing("PAK100.PAK", true) +
                                     Processing("RAR250.RAR", true));
  EXPECT_EQ(ReadFile(Area() + "/FILES.BBS"),
            "7ZIP465.7Z   " + kDesc +
                "\r\n"
                "              Len:  83888 #Files:   3 Ratio:75%\r\n"
                "PAK100.PAK   " +
                kDesc +
                "\r\n"
                "              Len:  83888 #Files:   3 Ratio:71% \r\n"
                "RAR250.RAR   " +
                kDesc +
                "\r\n"
                "              Len:  83888 #Files:   3 Ratio:73%\r\n");
}

// Without ALSOCHECK the three are files of no known type: no program is
// started, each gets the "not found" text, and the summary has no new line.
TEST_F(AlsoCheck, WithoutItARunIsAsBefore) {
  Result r = RunWith(kSettings);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(AfterSummary(r.out), Processing("7ZIP465.7Z", false) +
                                     Processing("PAK100.PAK", false) +
                                     Processing("RAR250.RAR", false));
  std::string list;
  for (const char* a : kArchives) list += NotFound(a);
  EXPECT_EQ(ReadFile(Area() + "/FILES.BBS"), list);
  // The summary is the one of a run that adds a type, less its line.
  std::string without = Summary(r.out);
  std::remove((Area() + "/FILES.BBS").c_str());
  std::string with = Summary(RunWith("ALSOCHECK = PAK\r\n" + kSettings).out);
  const std::string line = "Also checking = PAK\r\n";
  std::size_t at = with.find(line);
  ASSERT_NE(at, std::string::npos) << with;
  EXPECT_EQ(with.erase(at, line.size()), without);
  EXPECT_EQ(without.find("Also"), std::string::npos);
}

// DONTCHECK = 7Z takes the ".7Z" row out before or after the ALSOCHECK line;
// a value ALSOCHECK does not know gets a note and sets nothing.
TEST_F(AlsoCheck, DontCheckWinsWhateverTheOrder) {
  for (const std::string& lines :
       {std::string("DONTCHECK = 7Z\r\nALSOCHECK = 7Z\r\n"),
        std::string("ALSOCHECK = 7Z\r\nDONTCHECK = 7Z\r\n")}) {
    SCOPED_TRACE(lines);
    std::remove((Area() + "/FILES.BBS").c_str());
    Result r =
        RunWith(lines + "ALSOCHECK = RAR\r\nALSOCHECK = ZIP\r\n" + kSettings);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string prog_cfg = d_ / "prog/TULVEK.CFG";
    EXPECT_EQ(r.err, "tulvek: " + prog_cfg +
                         ":4: ALSOCHECK: \"ZIP\" is none of RAR, 7Z and PAK; "
                         "line ignored\n");
    EXPECT_NE(r.out.find("*.*\r\nAlso checking = RAR\r\n\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(Area() + "/FILES.BBS"),
              NotFound("7ZIP465.7Z") + NotFound("PAK100.PAK") +
                  "RAR250.RAR   " + kDesc +
                  "\r\n"
                  "              Len:  83888 #Files:   3 Ratio:73%\r\n");
  }
}

// A RAR whose first member's packed size runs past the end of the file is
// damaged: no entry, a note, exit code 1; the other archives are described.
TEST_F(AlsoCheck, ARarRunningPastItsEndFails) {
  std::string rar = ReadFile(FixturePath("RAR250.RAR"));
  // The first file header follows the 7-byte mark and the 13-byte main
  // header; its packed size is the first field after the 7-byte base.
  const std::size_t header = 7 + 13, size = 44, packed = header + 7;
  rar[packed + 2] = '\x7f';
  // The header's own check: the CRC-32's low half from its type on.
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = header + 2; i < header + size; ++i) {
    crc ^= static_cast<unsigned char>(rar[i]);
    for (int k = 0; k < 8; ++k)
      crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  crc = ~crc;
  rar[header] = static_cast<char>(crc & 0xFF);
  rar[header + 1] = static_cast<char>(crc >> 8 & 0xFF);
  WriteFile(Area() + "/RAR250.RAR", rar);
  Result r = RunWith(
      "ALSOCHECK = RAR\r\nALSOCHECK = 7Z\r\nALSOCHECK = PAK\r\n" + kSettings);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("tulvek: RAR250.RAR: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("runs past the end"), std::string::npos) << r.err;
  std::string list = ReadFile(Area() + "/FILES.BBS");
  EXPECT_EQ(list.find("RAR250.RAR"), std::string::npos) << list;
  EXPECT_NE(list.find("PAK100.PAK   " + kDesc), std::string::npos) << list;
  EXPECT_NE(list.find("7ZIP465.7Z   " + kDesc), std::string::npos) << list;
}

// The new programs run in the worker: a crash there, at the archive's own
// fault point, costs that archive its description.
TEST_F(AlsoCheck, TheirProgramsRunInTheWorker) {
  for (const char* bad : kArchives) {
    SCOPED_TRACE(bad);
    std::remove((Area() + "/FILES.BBS").c_str());
    Result r = RunWith(
        "ALSOCHECK = RAR\r\nALSOCHECK = 7Z\r\nALSOCHECK = PAK\r\n" + kSettings,
        {{"TULVEK_TEST_FAULT", std::string("worker:") + bad}});
    std::string list = ReadFile(Area() + "/FILES.BBS");
    for (const char* a : kArchives) {
      bool described =
          list.find(std::string(a) + "   " + kDesc) != std::string::npos;
      EXPECT_EQ(described, std::string(a) != bad) << a << "\n" << list;
    }
  }
}

// The worker keeps the last listing of an archive for its extraction; an
// archive replaced between the two is listed anew. The replacement (an ARC
// archive, the format PAK extends) holds only TESTDAT2.TXT, with new words:
// the kept listing would have asked for member 1 of it.
TEST_F(AlsoCheck, AnArchiveReplacedAfterItsListingIsListedAnew) {
  std::string stage = d_ / "stage";
  mkdir(stage.c_str(), 0755);
  WriteFile(stage + "/TESTDAT2.TXT",
            "New words, written after the listing\r\n");
  Options make;
  make.cwd = stage;
  ASSERT_EQ(
      testsupport::Run({"/usr/bin/arc", "a", "NEW.PAK", "TESTDAT2.TXT"}, make)
          .exit_code,
      0);
  WriteFile(d_ / "prog/TULVEK.CFG", "ALSOCHECK = PAK\r\n" + kSettings);
  Options o;
  o.cwd = Area();
  o.env = PauseAt(d_.path(), "import.extract");
  Background run({prog_, "PAK100.PAK"}, o);
  ASSERT_TRUE(Reached(d_.path(), "import.extract"));
  ASSERT_EQ(std::rename((stage + "/NEW.PAK").c_str(),
                        (Area() + "/PAK100.PAK").c_str()),
            0);
  Release(d_.path(), "import.extract");
  Result r = run.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(Area() + "/FILES.BBS")
                .rfind("PAK100.PAK   New words, written after th\r\n", 0),
            0u)
      << ReadFile(Area() + "/FILES.BBS");
}

}  // namespace
