// What a stranger plants in the file area never takes part in a run: no
// program there or below it is run, however the run would find it; no
// description-file name reaches outside the temporary directory; no name
// with a blank stands for another file in the list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

using testsupport::AfterSummary;
using testsupport::BuildDir;
using testsupport::Count;
using testsupport::Exists;
using testsupport::GoodEntry;
using testsupport::kGoodDiz;
using testsupport::kNodiz;
using testsupport::MakeRawZip;
using testsupport::NameLine;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::RunTulvek;
using testsupport::TempDir;
using testsupport::Tulvek;
using testsupport::WriteFile;

// A program named as the archiver, uploaded into the area, is not the
// archiver: the run's own one is.
TEST(UploadedPrograms, AreNeverRunForTheArchiver) {
  for (const char* name : {"PKUNZIP", "PKUNZIP.EXE", "pkunzip.com",
                           "PKUNZIP.COM", "pkunzip.exe"}) {
    SCOPED_TRACE(name);
    TempDir d;
    std::string area = d / "area";
    mkdir(area.c_str(), 0777);
    MakeRawZip(area + "/FOO.ZIP", {{"FILE_ID.DIZ", kGoodDiz}});
    WriteFile(area + "/" + name,
              "#!/bin/sh\ntouch '" + d.path() + "/RAN'\nexit 0\n");
    chmod((area + "/" + name).c_str(), 0755);
    Options o;
    o.cwd = area;
    o.env["TULVEK_PATH"] = "\x01unset";
    Result r = RunTulvek({"*.ZIP"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(d / "RAN"));
    EXPECT_EQ(ReadFile(area + "/FILES.BBS"), GoodEntry("FOO.ZIP"));
  }
}

// Each road by which a run could find a program: the one planted in the
// area (it would leave a mark) never runs, and the command fails as for a
// missing program, but for a relative COMSPEC, which gives way to the DOS
// directory's interpreter. Each setting gets its note once, on two archives.
TEST(PlantedPrograms, NeverRunWhateverFindsThem) {
  enum Outcome {
    kRuns,           // the DOS directory's programs run: the good entries
    kNoArchiver,     // COMMAND.COM finds none: "Bad command or file name"
    kNoInterpreter,  // the interpreter is missing: DOS error 2
  };
  struct Case {
    std::string what;
    std::string planted;                                   // under the area
    std::vector<std::pair<std::string, std::string>> env;  // "@" the area
    std::string cfg;                                       // "@" the area
    Outcome outcome;
    std::string note;  // after "tulvek: warning: ", "@" the area
  };
  const std::string kLeftOut =
      "TULVEK_PATH: the relative entry \".\" is left out";
  const std::string kLiesIn = ": lies in the file area; not run";
  const Case cases[] = {
      {"a relative search path entry",
       "PKUNZIP.EXE",
       {{"TULVEK_PATH", "."}},
       "",
       kNoArchiver,
       kLeftOut},
      {"a relative entry before the DOS directory",
       "PKUNZIP.EXE",
       {{"TULVEK_PATH", ".:" + BuildDir()}},
       "",
       kRuns,
       kLeftOut},
      {"an absolute search path entry in the area",
       "BIN/PKUNZIP.EXE",
       {{"TULVEK_PATH", "@/BIN"}},
       "",
       kNoArchiver,
       "@/BIN/PKUNZIP.EXE" + kLiesIn},
      {"a relative archiver path",
       "BIN/PKUNZIP.EXE",
       {},
       "ARCPATH = BIN\r\n",
       kNoArchiver,
       "ARCPATH: \"BIN\\\" is a relative path; no archiver is run "
       "from it"},
      {"an archiver path in the area",
       "BIN/PKUNZIP.EXE",
       {},
       "ARCPATH = @/BIN\r\n",
       kNoArchiver,
       "@/BIN/PKUNZIP.EXE" + kLiesIn},
      {"a relative COMSPEC",
       "COMMAND.COM",
       {{"COMSPEC", "COMMAND.COM"}},
       "",
       kRuns,
       "COMSPEC: a relative path is not used; the DOS directory's "
       "COMMAND.COM runs instead"},
      {"a COMSPEC in the area",
       "COMMAND.COM",
       {{"COMSPEC", "@/COMMAND.COM"}},
       "",
       kNoInterpreter,
       "@/COMMAND.COM" + kLiesIn},
      {"C:\\COMMAND.COM on a drive mapped to the area",
       "COMMAND.COM",
       {{"COMSPEC", "C:\\COMMAND.COM"}, {"TULVEK_DRIVE_C", "@"}},
       "",
       kNoInterpreter,
       "@/COMMAND.COM" + kLiesIn},
      {"C:\\COMMAND.COM taken for a missing COMSPEC",
       "COMMAND.COM",
       {{"COMSPEC", "@/NOPE.COM"}, {"TULVEK_DRIVE_C", "@"}},
       "",
       kNoInterpreter,
       "@/COMMAND.COM" + kLiesIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string area = d / "area";
    auto at = [&](std::string s) {
      for (std::size_t i = s.find('@'); i != std::string::npos;
           i = s.find('@', i + area.size()))
        s.replace(i, 1, area);
      return s;
    };
    mkdir(area.c_str(), 0777);
    mkdir((area + "/BIN").c_str(), 0777);
    MakeRawZip(area + "/A.ZIP", {{"FILE_ID.DIZ", kGoodDiz}});
    MakeRawZip(area + "/B.ZIP", {{"FILE_ID.DIZ", kGoodDiz}});
    const std::string planted = area + "/" + c.planted;
    WriteFile(planted, "#!/bin/sh\ntouch '" + d.path() + "/RAN'\n");
    chmod(planted.c_str(), 0755);
    Options o;
    o.cwd = area;
    for (const auto& [name, value] : c.env) o.env[name] = at(value);
    std::vector<std::string> argv = {Tulvek(), "*.ZIP"};
    if (!c.cfg.empty()) {
      WriteFile(d / "TULVEK.CFG", at(c.cfg));
      argv.push_back("--config=" + (d / "TULVEK.CFG"));
    }
    Result r = testsupport::Run(argv, o);
    // A program refused is a failed command: the archive gets no entry, a
    // note, and the run exit code 1.
    ASSERT_EQ(r.exit_code, c.outcome == kRuns ? 0 : 1) << r.out << r.err;
    EXPECT_FALSE(Exists(d / "RAN"));

    const std::string note = "tulvek: warning: " + at(c.note) + "\n";
    std::string out, list;
    for (const char* name : {"A.ZIP", "B.ZIP"}) {
      out += std::string(" Now...processing... ") + name + "\r\n";
      switch (c.outcome) {
        case kRuns:
          out += std::string("...FILE_ID.DIZ found in ") + name +
                 " and added to FILES.BBS\r\n";
          list += GoodEntry(name);
          break;
        case kNoArchiver:
          break;
        case kNoInterpreter:
          out += "Dos error #2...ZIP Archiver In Path?\r\n";
          break;
      }
      EXPECT_EQ(Count(r.err, std::string("tulvek: ") + name + ": "),
                c.outcome == kRuns ? 0u : 1u)
          << r.err;
    }
    EXPECT_EQ(AfterSummary(r.out), out);
    EXPECT_EQ(Count(r.err, note), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), c.outcome == kRuns ? 1u : 3u) << r.err;
    EXPECT_EQ(ReadFile(area + "/FILES.BBS"), list);
  }
}

// A SEARCHFOR name with a way up would have the run read the file beside
// the temporary directory into the list as a description and delete it.
TEST(PlantedNames, DescriptionFileNameWithAPathIsNotAdded) {
  TempDir d;
  const std::string area = d / "area", work = d / "work";
  mkdir(area.c_str(), 0777);
  mkdir(work.c_str(), 0777);
  const std::string secret = "the sysop's own notes\r\n";
  WriteFile(work + "/SECRET.TX", secret);
  // The archive says it holds the name; the archiver writes nothing outside
  // the temporary directory, so only the run itself could reach the file.
  MakeRawZip(area + "/A.ZIP", {{"..\\SECRET.TX", "x"}, {"../SECRET.TX", "x"}});
  WriteFile(d / "TULVEK.CFG",
            "WORKPATH = " + work + "\r\nSEARCHFOR = ..\\SECRET.TX\r\n");
  Options o;
  o.cwd = area;
  Result r = testsupport::Run(
      {Tulvek(), "*.ZIP", "--config=" + (d / "TULVEK.CFG")}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "tulvek: " + (d / "TULVEK.CFG") +
                       ":2: SEARCHFOR: \"..\\SECRET.TX\" holds a path; not "
                       "added\n");
  EXPECT_EQ(AfterSummary(r.out), " Now...processing... A.ZIP\r\n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), NameLine("A.ZIP", kNodiz));
  EXPECT_EQ(ReadFile(work + "/SECRET.TX"), secret);
}

// "A.ZIP X", once listed, would make A.ZIP count as listed for /N: the name
// is passed over with a note instead, and A.ZIP, uploaded later, is taken.
TEST(PlantedNames, NameWithABlankIsPassedOver) {
  TempDir d;
  const std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  MakeRawZip(area + "/A.ZIP X", {{"FILE_ID.DIZ", kGoodDiz}});
  Options o;
  o.cwd = area;
  Result r = testsupport::Run({Tulvek(), "/N"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err,
            "tulvek: warning: A.ZIP X: not a plain DOS name, passed over\n");
  EXPECT_EQ(AfterSummary(r.out), "");
  EXPECT_FALSE(Exists(area + "/FILES.BBS"));

  MakeRawZip(area + "/A.ZIP", {{"FILE_ID.DIZ", kGoodDiz}});
  r = testsupport::Run({Tulvek(), "/N"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(AfterSummary(r.out),
            " Now...processing... A.ZIP\r\n"
            "...FILE_ID.DIZ found in A.ZIP and added to FILES.BBS\r\n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), GoodEntry("A.ZIP"));
}

}  // namespace
