// The archive import seen from outside: the command texts the archivers get,
// which files are opened as which type, and what a failing interpreter or
// archiver leaves in the list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/area.h"
#include "support/harness.h"

namespace {

using testsupport::AfterSummary;
using testsupport::kNodiz;
using testsupport::NameLine;

using testsupport::BuildDir;
using testsupport::Exists;
using testsupport::MakeZip;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

const char kDiz[] = "Foo utility v1.0\r\nDoes many things well.\r\n";

TEST(ImportCommands, ListingAndExtractionTexts) {
  for (std::string sub : {"area", "my area"}) {
    TempDir d;
    std::string area = d / sub;
    mkdir(area.c_str(), 0777);
    MakeZip(area + "/FOO.ZIP", {{"FILE_ID.DIZ", kDiz}}, d.path());
    Options o;
    o.cwd = area;
    o.env["COMSPEC"] = testsupport::Recorder(d.path());
    Result r = testsupport::Run({testsupport::Tulvek()}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    bool blank = sub.find(' ') != std::string::npos;
    std::string q = blank ? "\"" : "";
    EXPECT_EQ(ReadFile(d / "texts"),
              " /C PKUNZIP -vb FOO.ZIP >T\\ARCINFO \n"
              "/C PKUNZIP -o " +
                  q + area + "\\FOO.ZIP" + q + " FILE_ID.DIZ >NUL\n");
    EXPECT_EQ(AfterSummary(r.out),
              " Now...processing... FOO.ZIP\r\n"
              "...FILE_ID.DIZ found in FOO.ZIP and added to FILES.BBS\r\n");
    EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
              "FOO.ZIP      Foo utility v1.0\r\n"
              "              Does many things well.\r\n"
              "              \r\n");
    EXPECT_FALSE(Exists(area + "/T"));
  }
}

// A private copy of the program with a configuration of its own, an empty
// file area, and the recording interpreter.
struct Recorded {
  explicit Recorded(const std::string& cfg) {
    WriteFile(d / "prog/TULVEK.CFG", cfg);
    mkdir(area.c_str(), 0777);
  }
  Result Run() {
    Options o;
    o.cwd = area;
    o.env["COMSPEC"] = testsupport::Recorder(d.path());
    return testsupport::Run({prog}, o);
  }
  std::string Texts() const { return ReadFile(d / "texts"); }

  TempDir d;
  std::string prog = testsupport::InstallCopy(d / "prog");
  std::string area = d / "area";
};

TEST(ImportCommands, TypeFromTheLastThreeCharacters) {
  Recorded run("DONTCHECK = ARC\r\n");
  const std::string& area = run.area;
  for (const char* n : {"FOOZIP", "ZIP", "x.arc", "notes.txt"})
    WriteFile(area + "/" + n, "junk");
  MakeZip(area + "/low.zip", {{"FILE_ID.DIZ", kDiz}}, run.d.path());
  Result r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // No program for the switched-off type nor for the unknown one.
  EXPECT_EQ(run.Texts(),
            " /C PKUNZIP -vb FOOZIP >T\\ARCINFO \n"
            " /C PKUNZIP -vb low.zip >T\\ARCINFO \n"
            "/C PKUNZIP -o " +
                area +
                "\\low.zip FILE_ID.DIZ >NUL\n"
                " /C PKUNZIP -vb ZIP >T\\ARCINFO \n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            NameLine("FOOZIP", kNodiz) +
                "low.zip      Foo utility v1.0\r\n"
                "              Does many things well.\r\n"
                "              \r\n" +
                NameLine("notes.txt", kNodiz) + NameLine("x.arc", kNodiz) +
                NameLine("ZIP", kNodiz));
}

TEST(ImportCommands, OnlyTheChosenDescriptionIsExtracted) {
  Recorded run("SEARCHFOR = DESC.SDI\r\n");
  const std::string& area = run.area;
  MakeZip(area + "/TWO.ZIP",
          {{"DESC.SDI", "The other description\r\n"}, {"FILE_ID.DIZ", kDiz}},
          run.d.path());
  Result r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The listing names DESC.SDI first, so that one is taken.
  EXPECT_EQ(run.Texts(),
            " /C PKUNZIP -vb TWO.ZIP >T\\ARCINFO \n"
            "/C PKUNZIP -o " +
                area + "\\TWO.ZIP DESC.SDI >NUL\n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            "TWO.ZIP      The other description\r\n              \r\n");
}

TEST(ImportFailures, InterpreterThatCannotStart) {
  TempDir d;
  WriteFile(d / "shell", "not a program");  // exists, not executable
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  MakeZip(area + "/A.ZIP", {{"FILE_ID.DIZ", kDiz}}, d.path());
  MakeZip(area + "/B.ZIP", {{"FILE_ID.DIZ", kDiz}}, d.path());
  const std::string old = "HEADER LINE\r\nOLD.ZIP      Old entry\r\n";
  WriteFile(area + "/FILES.BBS", old);
  Options o;
  o.cwd = area;
  o.env["COMSPEC"] = d / "shell";
  Result r = testsupport::Run({testsupport::Tulvek(), "*.ZIP"}, o);
  // Every archive failed: no entry, so that a later run tries them again,
  // a note each, and the exit code says so.
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(AfterSummary(r.out),
            " Now...processing... A.ZIP\r\n"
            "Dos error #5...ZIP Archiver In Path?\r\n"
            " Now...processing... B.ZIP\r\n"
            "Dos error #5...ZIP Archiver In Path?\r\n");
  EXPECT_EQ(r.err, "tulvek: A.ZIP: cannot start " + d / "shell" +
                       ": Permission denied\n"
                       "tulvek: B.ZIP: cannot start " +
                       d / "shell" + ": Permission denied\n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), old);
}

TEST(ImportFailures, ArchiverThatFailsWritesNoEntry) {
  TempDir d;
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG", "ADDARCINFO\r\n");
  mkdir((d / "bin").c_str(), 0777);
  // Says it holds FILE_ID.DIZ, ends with an error text, extracts nothing.
  WriteFile(
      d / "bin/PKUNZIP",
      "#!/bin/sh\necho ' FILE_ID.DIZ'\necho 'PKUNZIP: damaged'\nexit 3\n");
  chmod((d / "bin/PKUNZIP").c_str(), 0755);
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  WriteFile(area + "/BAD.ZIP", "PK junk");
  Options o;
  o.cwd = area;
  o.env["TULVEK_PATH"] = d / "bin";
  Result r = testsupport::Run({prog}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The listing names a description file the extraction does not deliver:
  // no find is reported, and the archive gets the "not found" text.
  EXPECT_EQ(AfterSummary(r.out), " Now...processing... BAD.ZIP\r\n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            "BAD.ZIP       File imported by TULVEK v0.9\r\n");
  EXPECT_FALSE(Exists(area + "/T"));
}

}  // namespace
