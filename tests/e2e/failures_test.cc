// Archives that fail and what a run says about them: no entry, so that a
// later run tries them again (a listed one keeps its old entry), one note on
// standard error naming the file and the reason, and exit code 1 for a walk
// that completed. Sound archives without a usable description file are no
// failure: they get the "not found" entry as before, exit code 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::kNodiz;
using testsupport::NameLine;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

const char kDiz[] = "Failing test archive\r\nits second line here\r\n";
const std::string kOld = NameLine("LISTED.ZIP", "[02] the old entry");

// A ZIP made by Info-ZIP's zip from files of the given names and texts;
// `opts` go before the archive's name (-0 stores, -P sets a password).
void Zip(const TempDir& d, const std::string& zip,
         const std::map<std::string, std::string>& files,
         std::vector<std::string> opts = {}) {
  std::vector<testsupport::ZipMember> members;
  for (const auto& [name, data] : files) members.push_back({name, data});
  testsupport::MakeZip(zip, members, d / "zipwork", opts);
}

// Replaces the first `from` in the file by `to`, of the same length.
void Patch(const std::string& path, const std::string& from,
           const std::string& to) {
  std::string bytes = ReadFile(path);
  std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << path;
  bytes.replace(at, from.size(), to);
  WriteFile(path, bytes);
}

std::string Script(const TempDir& d, const std::string& name,
                   const std::string& body) {
  std::string p = d / name;
  WriteFile(p, "#!/bin/sh\n" + body);
  chmod(p.c_str(), 0755);
  return p;
}

// Each area: LISTED.ZIP, listed already, and NEW.ZIP, both made by `make`.
struct Area : testsupport::ScratchArea {
  std::vector<std::string> args;
  Area() { WriteFile(area + "/FILES.BBS", kOld); }
  Result Run() const {
    std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "60",
                                     testsupport::Tulvek()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("*.ZIP");
    return testsupport::Run(argv, opt);
  }
};

struct FailCase {
  const char* what;
  // Makes the archive `zip` (a host path) and sets up the run.
  std::function<void(Area&, const std::string& zip)> make;
  const char* reason;        // the note's text after "NAME: ", or its beginning
  bool whole;                // `reason` is the note's whole text
  const char* console = "";  // a line the console shows after each archive
};

const FailCase kFailures[] = {
    {"a text file named .ZIP",
     [](Area&, const std::string& zip) { WriteFile(zip, "just a text\r\n"); },
     "not a readable archive", true},
    {"a truncated upload",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip,
           {{"FILE_ID.DIZ", kDiz}, {"BIG.DAT", std::string(9000, 'x')}});
       std::string b = ReadFile(zip);
       WriteFile(zip, b.substr(0, b.size() / 2));
     },
     "not a readable ZIP archive: ", false},
    {"a bad header",
     [](Area&, const std::string& zip) {
       WriteFile(zip, "PK\x03\x04" + std::string(300, '\x7f'));
     },
     "not a readable ZIP archive: ", false},
    {"a description member whose CRC does not match",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}}, {"-0"});
       Patch(zip, "Failing", "Failinq");
     },
     "FILE_ID.DIZ: CRC error", true},
    {"a method no engine reads",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}}, {"-0"});
       // Method 21, which no PKZIP ever wrote, in both headers.
       std::string b = ReadFile(zip);
       b.replace(b.find("PK\3\4") + 8, 2, std::string("\x15\0", 2));
       b.replace(b.find("PK\1\2") + 10, 2, std::string("\x15\0", 2));
       WriteFile(zip, b);
     },
     "FILE_ID.DIZ: ", false},
    {"a worker that crashes",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}});
       a.opt.env["TULVEK_TEST_FAULT"] = "worker:FILE_ID.DIZ";
     },
     "the archiver crashed", true},
    {"an archiver past the time limit",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}});
       a.opt.env = testsupport::PauseAt(a.d.path(), "archiver.extract");
       a.opt.env["TULVEK_TEST_CHILD_LIMIT"] = "1";
     },
     "archiver ran longer than 1 seconds and was ended", true},
    {"COMSPEC in a missing directory",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}});
       a.opt.env["COMSPEC"] = a.d / "NODIR/COMMAND.COM";
     },
     "cannot start ", false, "Dos error #2...ZIP Archiver In Path?\r\n"},
    {"an interpreter of the user's killed by a signal",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}});
       a.opt.env["COMSPEC"] = Script(a.d, "shell", "kill -SEGV $$\n");
     },
     "ended by signal 11 (Segmentation fault)", true},
    {"a program the lookup cannot find",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}});
       fs::create_directories(a.d / "empty");
       a.opt.env["COMSPEC"] = Script(a.d, "shell", "exit 0\n");
       a.opt.env["TULVEK_PATH"] = a.d / "empty";
     },
     "cannot find the archiver PKUNZIP", true},
};

TEST(FailedArchives, GetNoEntryANoteAndExitCodeOne) {
  for (const FailCase& c : kFailures) {
    SCOPED_TRACE(c.what);
    Area a;
    c.make(a, a.area + "/LISTED.ZIP");
    c.make(a, a.area + "/NEW.ZIP");
    Result r = a.Run();
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(ReadFile(a.area + "/FILES.BBS"), kOld);
    std::string console = c.console;
    EXPECT_EQ(testsupport::AfterSummary(r.out),
              " Now...processing... LISTED.ZIP\r\n" + console +
                  " Now...processing... NEW.ZIP\r\n" + console);
    // One note for each archive, and nothing else: no archiver's own line.
    std::vector<std::string> notes;
    for (std::size_t p = 0, e; (e = r.err.find('\n', p)) != std::string::npos;
         p = e + 1)
      notes.push_back(r.err.substr(p, e - p));
    ASSERT_EQ(notes.size(), 2u) << r.err;
    for (std::size_t i = 0; i < 2; ++i) {
      std::string want = std::string("tulvek: ") +
                         (i == 0 ? "LISTED.ZIP" : "NEW.ZIP") + ": " + c.reason;
      if (c.whole)
        EXPECT_EQ(notes[i], want);
      else
        EXPECT_EQ(notes[i].rfind(want, 0), 0u) << notes[i];
    }
    EXPECT_FALSE(fs::exists(a.area + "/T"));
  }
}

// Our own COMMAND.COM and archiver started as children (where no worker
// can be had) say a failure through the exit code, with the same reason;
// a member the archiver will not write is no failure there either.
TEST(FailedArchives, OurOwnProgramsAsChildrenTellByTheirExitCode) {
  Area a;
  a.opt.env["TULVEK_TEST_NO_WORKER"] = "1";
  WriteFile(a.area + "/NEW.ZIP", "just a text\r\n");
  Zip(a.d, a.area + "/SEALED.ZIP", {{"FILE_ID.DIZ", kDiz}}, {"-P", "secret"});
  Result r = a.Run();
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "tulvek: NEW.ZIP: not a readable archive\n");
  EXPECT_EQ(ReadFile(a.area + "/FILES.BBS"),
            kOld + NameLine("SEALED.ZIP", kNodiz));
}

// Standard output and standard error on one pipe (as cron mails them): each
// note, and what a started program writes, comes after the console lines
// written before it, whether the console is written out at once or not.
TEST(FailedArchives, NotesFollowTheConsoleLinesBeforeThemOnOnePipe) {
  struct Road {
    const char* what;
    const char* no_worker;  // TULVEK_TEST_NO_WORKER
    bool own_shell;         // else an interpreter of the user's that talks
  } roads[] = {
      {"the worker", "\x01unset", true},
      {"our programs started", "1", true},
      {"the user's interpreter", "1", false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    Area a;
    a.opt.env["TULVEK_TEST_NO_WORKER"] = road.no_worker;
    Zip(a.d, a.area + "/A.ZIP", {{"FILE_ID.DIZ", kDiz}});
    WriteFile(a.area + "/B.ZIP", "just a text\r\n");
    Zip(a.d, a.area + "/C.ZIP", {{"FILE_ID.DIZ", kDiz}});
    if (!road.own_shell)
      a.opt.env["COMSPEC"] = Script(a.d, "shell", "echo \"shell: $1\"\n");
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", testsupport::Tulvek(),
        "*.ZIP"};
    Result r = testsupport::Run(argv, a.opt);
    std::string out = testsupport::AfterSummary(r.out);
    const std::string b = " Now...processing... B.ZIP\r\n";
    if (road.own_shell) {
      ASSERT_EQ(r.exit_code, 1) << r.out;
      EXPECT_EQ(out.substr(0, out.find(" Now...processing... C.ZIP")),
                " Now...processing... A.ZIP\r\n"
                "...FILE_ID.DIZ found in A.ZIP and added to FILES.BBS\r\n" +
                    b + "tulvek: B.ZIP: not a readable archive\n")
          << r.out;
    } else {
      // The interpreter's line of each archive's listing follows its
      // console line.
      for (const char* n : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
        std::size_t line = out.find(std::string(" Now...processing... ") + n);
        std::size_t said = out.find("shell: ", line);
        ASSERT_NE(line, std::string::npos) << r.out;
        ASSERT_NE(said, std::string::npos) << r.out;
        EXPECT_EQ(out.find(" Now...processing... ", line + 1) > said, true)
            << n << "\n"
            << r.out;
      }
    }
  }
}

// Nothing of a failed archive is written, so a later run with /N takes it
// up again once it reads.
TEST(FailedArchives, ALaterOnlyNewRunTriesThemAgain) {
  Area a;
  WriteFile(a.area + "/NEW.ZIP", "an upload still on its way");
  ASSERT_EQ(a.Run().exit_code, 1);
  EXPECT_EQ(ReadFile(a.area + "/FILES.BBS"), kOld);
  fs::remove(a.area + "/NEW.ZIP");
  Zip(a.d, a.area + "/NEW.ZIP", {{"FILE_ID.DIZ", kDiz}});
  a.args = {"/N"};
  Result r = a.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(a.area + "/FILES.BBS"),
            kOld + NameLine("NEW.ZIP", "Failing test archive") +
                std::string(13, ' ') + " its second line here\r\n" +
                std::string(13, ' ') + " \r\n");
}

// WORKPATH on a disk that is full or read-only. Our own programs in the
// worker write no file there but T itself: a disk full of blocks on which T
// can still be made costs nothing; one on which T cannot be made ends the
// run as ever. Our programs started as children, or an interpreter of the
// user's, write the listing there: it cannot be written.
TEST(FailedArchives, AFullWorkPathIsMetWhereAFileIsWritten) {
  enum class Road { Worker, Children, Theirs };
  struct Case {
    const char* what;
    Road road;
    std::size_t inodes;  // 0: as many as the disk's size gives
    bool read_only;
    int exit_code;
    bool entry;       // the archive gets its entry, with its description
    const char* err;  // the note, or its beginning
  } cases[] = {
      {"worker, full of blocks", Road::Worker, 0, false, 0, true, ""},
      {"worker, no inode left for T", Road::Worker, 2, false, 162, false,
       "tulvek: "},
      {"worker, read-only", Road::Worker, 0, true, 150, false, "tulvek: "},
      {"started as children, full of blocks", Road::Children, 0, false, 1,
       false,
       "tulvek: NEW.ZIP: cannot write the listing: No space left on "
       "device\n"},
      {"an interpreter not ours, full of blocks", Road::Theirs, 0, false, 0,
       false, "PKUNZIP: cannot write the listing: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Area a;
    testsupport::SmallDisk disk(a.d / "work", 64 * 1024, c.inodes);
    if (!disk.ok()) GTEST_SKIP() << "no tmpfs may be mounted here";
    Zip(a.d, a.area + "/NEW.ZIP", {{"FILE_ID.DIZ", kDiz}});
    WriteFile(a.d / "TULVEK.CFG", "WORKPATH = " + a.d / "work" + "\r\n");
    a.args = {"--config=" + a.d / "TULVEK.CFG"};
    if (c.road == Road::Children) a.opt.env["TULVEK_TEST_NO_WORKER"] = "1";
    if (c.road == Road::Theirs) {
      std::string theirs = a.d / "theirs";
      fs::create_directories(theirs);
      testsupport::CopyFile(testsupport::BuildDir() + "/COMMAND.COM",
                            theirs + "/COMMAND.COM");
      a.opt.env["COMSPEC"] = theirs + "/COMMAND.COM";
      a.opt.env["TULVEK_PATH"] = testsupport::BuildDir();
    }
    if (c.inodes == 0) disk.Fill();
    if (c.read_only) disk.ReadOnly();
    Result r = a.Run();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    std::string list = ReadFile(a.area + "/FILES.BBS");
    if (c.entry)
      EXPECT_EQ(list, kOld + NameLine("NEW.ZIP", "Failing test archive") +
                          std::string(13, ' ') + " its second line here\r\n" +
                          std::string(13, ' ') + " \r\n");
    else if (c.exit_code == 0)  // the listing it wrote there is empty
      EXPECT_EQ(list, kOld + NameLine("NEW.ZIP", kNodiz));
    else
      EXPECT_EQ(list, kOld);
    if (std::string(c.err).empty() || c.err[std::strlen(c.err) - 1] == '\n')
      EXPECT_EQ(r.err, c.err);
    else
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    if (c.exit_code > 1) {  // the note names T, which could not be made
      EXPECT_NE(r.err.find(a.d / "work/T: "), std::string::npos) << r.err;
    }
  }
}

struct SoundCase {
  const char* what;
  std::function<void(Area&, const std::string& zip)> make;
};

const SoundCase kSound[] = {
    {"no description file",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"README.TXT", "no description here\r\n"}});
     }},
    {"an encrypted description member",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", kDiz}}, {"-P", "secret"});
     }},
    {"a description member that is a link",
     [](Area& a, const std::string& zip) {
       testsupport::MakeRawZip(zip, {{"FILE_ID.DIZ", a.d / "secret", true}});
     }},
    {"a description of blanks only",
     [](Area& a, const std::string& zip) {
       Zip(a.d, zip, {{"FILE_ID.DIZ", "   \r\n \t \r\n"}});
     }},
};

TEST(SoundArchives, WithoutADescriptionAreNoFailure) {
  for (const SoundCase& c : kSound) {
    SCOPED_TRACE(c.what);
    Area a;
    c.make(a, a.area + "/LISTED.ZIP");
    c.make(a, a.area + "/NEW.ZIP");
    Result r = a.Run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(a.area + "/FILES.BBS"),
              kOld + NameLine("NEW.ZIP", kNodiz));
  }
}

// A description member over the 1 MiB that is ever extracted is read as
// far as it was written.
TEST(SoundArchives, AnOversizedDescriptionIsNoFailure) {
  Area a;
  std::string big = "First line of a long one\r\n";
  while (big.size() <= (std::size_t{3} << 20)) big += "more and more text\r\n";
  Zip(a.d, a.area + "/NEW.ZIP", {{"FILE_ID.DIZ", big}});
  Result r = a.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(ReadFile(a.area + "/FILES.BBS")
                .find(NameLine("NEW.ZIP", "First line of a long one")),
            std::string::npos);
}

}  // namespace
