// What strangers upload cannot steer a run, and no failure is reported as a
// success: only plain regular files are offered, command words are quoted,
// description files count only when they were delivered and hold text,
// archivers that hang are ended, a stopping signal is never lost and a failed
// last write is never silent.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/area.h"
#include "support/harness.h"

extern char** environ;

namespace {

using testsupport::AfterSummary;
using testsupport::Has;
using testsupport::kNodiz;
using testsupport::MakeRawZip;
using testsupport::NameLine;
using testsupport::SmallDisk;
using testsupport::ZipMember;

using testsupport::Background;
using testsupport::BuildDir;
using testsupport::Exists;
using testsupport::GoodEntry;
using testsupport::kGoodDiz;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::RunTulvek;
using testsupport::TempDir;
using testsupport::Tulvek;
using testsupport::WriteFile;

void GoodZip(const std::string& path) {
  MakeRawZip(path, {{"FILE_ID.DIZ", kGoodDiz}});
}

// An area of two good archives: `listed` with an old entry in the list,
// `fresh` not yet listed. Returns the list as it stands.
std::string TwoArchiveArea(const std::string& area, const std::string& listed,
                           const std::string& fresh) {
  mkdir(area.c_str(), 0777);
  GoodZip(area + "/" + listed);
  GoodZip(area + "/" + fresh);
  std::string old = NameLine(listed, "[02] the old entry");
  WriteFile(area + "/FILES.BBS", old);
  return old;
}

// Every entry that is no plain regular file with a plain DOS name is passed
// over, all but directories with a note; the run gives what a run over the
// good archives alone gives.
TEST(Walk, OffersOnlyPlainRegularFiles) {
  TempDir d;
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  mkdir((d / "outside").c_str(), 0777);
  GoodZip(area + "/A.ZIP");
  GoodZip(d / "outside/REAL.ZIP");
  GoodZip(d / "OUT.ZIP");  // beside the area
  ASSERT_EQ(
      symlink((d / "outside/REAL.ZIP").c_str(), (area + "/LINK.ZIP").c_str()),
      0);
  struct Case {
    std::string name;
    enum { File, Fifo, Device, Dir, Dangling } kind;
    std::string note;  // "" for none
  } cases[] = {
      {"P.ZIP", Case::Fifo, "warning: P.ZIP: not a regular file, passed over"},
      {"DEV.ZIP", Case::Device,
       "warning: DEV.ZIP: not a regular file, passed over"},
      {"DEAD.ZIP", Case::Dangling,
       "warning: DEAD.ZIP: not a regular file, passed over"},
      {"SUB.ZIP", Case::Dir, ""},
      {"A\x1a.ZIP", Case::File,
       "warning: A?.ZIP: not a plain DOS name, passed over"},
      {"B\r.ZIP", Case::File,
       "warning: B?.ZIP: not a plain DOS name, passed over"},
      {"C\n.ZIP", Case::File,
       "warning: C?.ZIP: not a plain DOS name, passed over"},
      {"\x1b[2J.ZIP", Case::File,
       "warning: ?[2J.ZIP: not a plain DOS name, passed over"},
      {"..\\OUT.ZIP", Case::File,
       "warning: ..\\OUT.ZIP: not a plain DOS name, passed over"},
      {"A[5].ZIP", Case::File,
       "warning: A[5].ZIP: not a plain DOS name, passed over"},
      {"E:F.ZIP", Case::File,
       "warning: E:F.ZIP: not a plain DOS name, passed over"},
      {"G>H.ZIP", Case::File,
       "warning: G>H.ZIP: not a plain DOS name, passed over"},
      {"I\"J.ZIP", Case::File,
       "warning: I\"J.ZIP: not a plain DOS name, passed over"},
      {"K|L.ZIP", Case::File,
       "warning: K|L.ZIP: not a plain DOS name, passed over"},
      {"M+N,O.ZIP", Case::File,
       "warning: M+N,O.ZIP: not a plain DOS name, passed over"},
      {"Q;R=S.ZIP", Case::File,
       "warning: Q;R=S.ZIP: not a plain DOS name, passed over"},
      {"V\x7f\x01.ZIP", Case::File,
       "warning: V??.ZIP: not a plain DOS name, passed over"},
      {"a.zip", Case::File,
       "warning: a.zip: differs from A.ZIP only in letter case, passed over"},
      {"LONGERNAME.ZIP", Case::File,
       "warning: LONGERNAME.ZIP: name longer than 12 characters, passed over; "
       "so are all such names, with no further note (LONGNAMES in TULVEK.CFG "
       "offers them)"},
  };
  for (const Case& c : cases) {
    std::string p = area + "/" + c.name;
    switch (c.kind) {
      case Case::File:
        MakeRawZip(p, {{"FILE_ID.DIZ", "escaped " + c.name + "\r\n"}});
        break;
      case Case::Fifo:
        ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
        break;
      case Case::Device:  // a null device of its own, where the test may
        if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
          ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
        }
        break;
      case Case::Dir:
        mkdir(p.c_str(), 0777);
        break;
      case Case::Dangling:
        ASSERT_EQ(symlink((d / "nothing").c_str(), p.c_str()), 0);
        break;
    }
  }
  std::string log = d / "TULVEK.LOG";
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG", "LOGFILE = " + log + "\r\n");
  Options o;
  o.cwd = area;
  Result r = RunTulvek({"*.ZIP"}, o, prog);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string list = ReadFile(area + "/FILES.BBS");
  EXPECT_EQ(list, GoodEntry("A.ZIP") + GoodEntry("LINK.ZIP"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    if (!c.note.empty()) {
      EXPECT_TRUE(Has(r.err, c.note + "\n")) << r.err;
    }
  }
  for (const std::string* s : {&r.out, &r.err, &list}) {
    EXPECT_FALSE(Has(*s, "\x1b")) << *s;
    EXPECT_FALSE(Has(*s, "\x1a")) << *s;
  }
  EXPECT_EQ(ReadFile(log).find_first_of("\x1b\x1a\x7f"), std::string::npos);
  EXPECT_FALSE(Has(r.err, "SUB.ZIP"));
}

TEST(Touch, LeavesALinkAndItsTargetAsTheyAre) {
  TempDir d;
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  mkdir((d / "outside").c_str(), 0777);
  GoodZip(area + "/A.ZIP");
  GoodZip(d / "outside/REAL.ZIP");
  ASSERT_EQ(
      symlink((d / "outside/REAL.ZIP").c_str(), (area + "/LINK.ZIP").c_str()),
      0);
  struct utimbuf old = {946684800, 946684800};  // 1 January 2000
  utime((area + "/A.ZIP").c_str(), &old);
  utime((d / "outside/REAL.ZIP").c_str(), &old);
  struct timespec ts[2] = {{946684800, 0}, {946684800, 0}};
  utimensat(AT_FDCWD, (area + "/LINK.ZIP").c_str(), ts, AT_SYMLINK_NOFOLLOW);
  Options o;
  o.cwd = area;
  Result r = RunTulvek({"/T"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(stat((area + "/A.ZIP").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, time(nullptr) - 3600);  // the area's own file
  ASSERT_EQ(stat((d / "outside/REAL.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 946684800);
  ASSERT_EQ(lstat((area + "/LINK.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 946684800);
  EXPECT_TRUE(Has(r.err,
                  "warning: LINK.ZIP: symbolic link, time stamp "
                  "left as it is\n"))
      << r.err;
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            GoodEntry("A.ZIP") + GoodEntry("LINK.ZIP"));
}

// Every word holding a character the interpreter splits at or gives a
// meaning is quoted, quotes doubled: the archiver path with the program,
// the directory, the work path in the redirect. (An archive's own name
// holds none of them: such a name is passed over.)
TEST(CommandTexts, QuoteEveryWordThatNeedsIt) {
  TempDir d;
  std::string area = d / "my \"area\"\t>x";
  std::string work = d / "work space";
  std::string bin = d / "my bin";
  mkdir(area.c_str(), 0777);
  mkdir(work.c_str(), 0777);
  ASSERT_EQ(symlink(BuildDir().c_str(), bin.c_str()), 0);
  GoodZip(area + "/AB.ZIP");
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG",
            "WORKPATH = " + work + "\r\nARCPATH = " + bin + "\r\n");
  Options o;
  o.cwd = area;
  o.env["COMSPEC"] = testsupport::Recorder(d.path());
  Result r = RunTulvek({}, o, prog);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto q = [](std::string s) {
    std::string w = "\"";
    for (char c : s) {
      if (c == '"') w += '"';
      w += c;
    }
    return w + "\"";
  };
  // The settings that are host paths keep their letters.
  EXPECT_EQ(ReadFile(d / "texts"),
            " /C " + q(bin + "\\PKUNZIP") + " -vb AB.ZIP >" +
                q(work + "\\T\\ARCINFO") + " \n/C PKUNZIP -o " +
                q(area + "\\AB.ZIP") + " FILE_ID.DIZ >NUL\n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), GoodEntry("AB.ZIP"));
  // Nothing written beside the work path or the area.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()),
                          std::filesystem::directory_iterator()),
            6);  // area, work, bin, prog, rec.sh, texts
  EXPECT_FALSE(Exists(work + "/T"));
}

// A description file counts only when the extraction delivered it and it
// holds text, and only a configured name standing whole names one: else the
// archive keeps its old entry or gets the "not found" text, without a find
// reported or logged.
TEST(DescriptionFiles, CountOnlyWhenDeliveredWithText) {
  TempDir d;
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  mkdir((d / "w").c_str(), 0777);
  WriteFile(d / "w/FILE_ID.DIZ", kGoodDiz);
  ASSERT_EQ(testsupport::Run({"/usr/bin/zip", "-q", "-j", "-X", "-P", "secret",
                              area + "/ENC.ZIP", d / "w/FILE_ID.DIZ"})
                .exit_code,
            0);
  WriteFile(d / "secret", "outside\r\n");
  struct Case {
    std::string name;
    std::vector<ZipMember> members;
    bool listed;  // has an old entry
    bool found;
  } cases[] = {
      {"LINK.ZIP", {{"FILE_ID.DIZ", d / "secret", true}}, false, false},
      {"LINKOLD.ZIP", {{"FILE_ID.DIZ", d / "secret", true}}, true, false},
      {"BLANK.ZIP", {{"FILE_ID.DIZ", " \t\r\n\r\n  \n\x1a"}}, false, false},
      {"BLANKOLD.ZIP", {{"FILE_ID.DIZ", "\r\n\r\n"}}, true, false},
      {"EMPTY.ZIP", {{"FILE_ID.DIZ", ""}}, false, false},
      {"SAUCE.ZIP", {{"FILE_ID.DIZ", "\x1aSAUCE00 metadata"}}, false, false},
      {"OLDNAME.ZIP", {{"OLDFILE_ID.DIZ", kGoodDiz}}, false, false},
      {"BAKNAME.ZIP", {{"FILE_ID.DIZ.BAK", kGoodDiz}}, true, false},
      {"DOCS.ZIP", {{"DOCS/FILE_ID.DIZ", kGoodDiz}}, false, true},
      {"GOOD.ZIP", {{"FILE_ID.DIZ", kGoodDiz}}, true, true},
  };
  auto old = [](const std::string& name) {
    return NameLine(name, "the old entry of " + name);
  };
  std::string list = old("ENC.ZIP");
  for (const Case& c : cases) {
    MakeRawZip(area + "/" + c.name, c.members);
    if (c.listed) list += old(c.name);
  }
  WriteFile(area + "/FILES.BBS", list);
  std::string log = d / "TULVEK.LOG";
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG", "LOGFILE = " + log + "\r\n");
  Options o;
  o.cwd = area;
  Result r = RunTulvek({"*.ZIP"}, o, prog);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Listed archives where they stood, new ones after them in name order.
  std::string want = old("ENC.ZIP"), added;
  std::vector<const Case*> order;
  for (const Case& c : cases) {
    if (c.listed) want += c.found ? GoodEntry(c.name) : old(c.name);
    order.push_back(&c);
  }
  std::sort(order.begin(), order.end(),
            [](const Case* a, const Case* b) { return a->name < b->name; });
  for (const Case* c : order)
    if (!c->listed)
      added += c->found ? GoodEntry(c->name) : NameLine(c->name, kNodiz);
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), want + added);
  std::string logged = ReadFile(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string found = "...FILE_ID.DIZ found in " + c.name;
    EXPECT_EQ(Has(r.out, found + " and added to FILES.BBS\r\n"), c.found);
    EXPECT_EQ(Has(logged, found + " added\r\n"), c.found);
  }
  EXPECT_FALSE(Has(r.out, "found in ENC.ZIP"));
  EXPECT_FALSE(Has(logged, "found in ENC.ZIP"));
  EXPECT_FALSE(Exists(area + "/T"));
}

// An archiver that does not end is ended after the limit (one second in
// this test build), with what it started; the archive failed: it gets no
// entry (a listed one keeps its own), and the run goes on and ends with
// exit code 1.
TEST(HangingArchiver, IsEndedAndTheRunGoesOn) {
  TempDir d;
  std::string area = d / "area";
  const std::string old = TwoArchiveArea(area, "LISTED.ZIP", "NEW.ZIP");
  Options o;
  o.cwd = area;
  o.env = testsupport::PauseAt(d.path(), "archiver.extract");
  o.env["TULVEK_TEST_CHILD_LIMIT"] = "1";
  Result r = RunTulvek({"*.ZIP"}, o);
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(AfterSummary(r.out),
            " Now...processing... LISTED.ZIP\r\n"
            " Now...processing... NEW.ZIP\r\n");
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), old);
  for (const char* n : {"LISTED.ZIP", "NEW.ZIP"})
    EXPECT_TRUE(Has(r.err, std::string("tulvek: ") + n +
                               ": archiver ran longer than 1 seconds and was "
                               "ended\n"))
        << r.err;
  EXPECT_FALSE(Exists(area + "/T"));
  // The held archivers were ended, not left waiting at the point.
  EXPECT_TRUE(testsupport::NoneLeftWithSync(d.path()));
}

// One ended half-way through its extraction leaves nothing behind: no part
// of the description file counts, and the temporary directory goes at the
// end as always.
TEST(HangingArchiver, EndedHalfWayLeavesNothingBehind) {
  TempDir d;
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  mkdir((d / "bin").c_str(), 0777);
  WriteFile(d / "bin/PKUNZIP",
            "#!/bin/sh\n"
            "if [ \"$1\" = -vb ]; then echo ' FILE_ID.DIZ'; exit 0; fi\n"
            "printf 'half a descr' > FILE_ID.DIZ\n"
            "printf 'part' > TVK1234567abcdef\n"
            "sleep 900\n");
  chmod((d / "bin/PKUNZIP").c_str(), 0755);
  WriteFile(area + "/NEW.ZIP", "PK");
  Options o;
  o.cwd = area;
  o.env["TULVEK_PATH"] = d / "bin";
  o.env["TULVEK_TEST_CHILD_LIMIT"] = "1";
  // The archiver sleeps longer than RunTulvek lets the run take: a run
  // that waited for it would be killed (exit code 137).
  Result r = RunTulvek({"*.ZIP"}, o);
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(AfterSummary(r.out), " Now...processing... NEW.ZIP\r\n");
  EXPECT_FALSE(Exists(area + "/FILES.BBS"));
  EXPECT_FALSE(Exists(area + "/T"));
}

// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT end the run with the Ctrl-Break stop
// (exit code 255), also while an archiver runs: the archiver gets the signal,
// and the stop follows once it has ended. The list is the old one, whole, and
// the log holds what was written before.
TEST(StopSignals, EndTheRunAlsoWhileAnArchiverRuns) {
  struct Case {
    int sig;
    const char* where;  // the pause point the run is held at
  } cases[] = {
      {SIGINT, "archiver.extract"}, {SIGTERM, "archiver.extract"},
      {SIGHUP, "archiver.extract"}, {SIGQUIT, "archiver.extract"},
      {SIGINT, "import.extract"},   {SIGTERM, "import.extract"},
      {SIGHUP, "import.extract"},   {SIGQUIT, "import.extract"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " at " + c.where);
    TempDir d;
    std::string area = d / "area";
    const std::string old = TwoArchiveArea(area, "B.ZIP", "A.ZIP");
    std::string log = d / "TULVEK.LOG";
    std::string prog = testsupport::InstallCopy(d / "prog");
    WriteFile(d / "prog/TULVEK.CFG", "LOGFILE = " + log + "\r\n");
    Options o;
    o.cwd = area;
    o.env = testsupport::PauseAt(d.path(), c.where);
    Background run({prog, "*.ZIP"}, o);
    ASSERT_TRUE(testsupport::Reached(d.path(), c.where));
    kill(run.pid(), c.sig);
    // Should the signal be lost, the held program is let go after a while,
    // so that the test fails instead of waiting for ever.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
      testsupport::WaitUntil([&] { return ended.load(); });
      while (!ended) {
        testsupport::Release(d.path(), c.where);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    Result r = run.Wait();
    ended = true;
    watchdog.join();
    unlink((d / (std::string(c.where) + ".go")).c_str());
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
    EXPECT_EQ(AfterSummary(r.out), " Now...processing... A.ZIP\r\n");
    EXPECT_EQ(ReadFile(area + "/FILES.BBS"), old);
    EXPECT_TRUE(Has(ReadFile(log), "...Processing file : A.ZIP\r\n"));
    EXPECT_FALSE(Has(ReadFile(log), "B.ZIP"));
    EXPECT_TRUE(testsupport::NoneLeftWithSync(d.path()));
  }
}

// A stop in the middle of the run, while the second archive is extracted in
// T: the first one's entry reaches the list in the area, nothing is left in
// T, and the next run goes on normally.
TEST(StopSignals, MidRunTheEntriesMadeReachTheList) {
  TempDir d;
  std::string area = d / "area";
  const std::string old = TwoArchiveArea(area, "B.ZIP", "A.ZIP");
  Options o;
  o.cwd = area;
  o.env = testsupport::PauseAt(d.path(), "archiver.extract");
  Background run({Tulvek(), "*.ZIP"}, o);
  ASSERT_TRUE(testsupport::Reached(d.path(), "archiver.extract"));
  testsupport::Release(d.path(), "archiver.extract");
  ASSERT_TRUE(testsupport::Reached(d.path(), "archiver.extract"));
  kill(run.pid(), SIGINT);
  testsupport::Release(d.path(), "archiver.extract");
  Result r = run.Wait();
  EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"), old + GoodEntry("A.ZIP"));
  EXPECT_FALSE(Exists(area + "/T/FILES.BBS"));
  o.env.clear();
  r = testsupport::Run({Tulvek(), "*.ZIP"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            GoodEntry("B.ZIP") + GoodEntry("A.ZIP"));
}

// A stop while T is the current directory, with the way back into the area
// gone (the area renamed meanwhile): the list's name would name a file in
// T, so nothing is written there, and the list stays as it was.
TEST(StopSignals, NoListIsWrittenFromInsideT) {
  TempDir d;
  std::string area = d / "area", moved = d / "moved";
  const std::string old = TwoArchiveArea(area, "B.ZIP", "A.ZIP");
  Options o;
  o.cwd = area;
  o.env = testsupport::PauseAt(d.path(), "archiver.extract");
  Background run({Tulvek(), "*.ZIP"}, o);
  ASSERT_TRUE(testsupport::Reached(d.path(), "archiver.extract"));
  testsupport::Release(d.path(), "archiver.extract");
  ASSERT_TRUE(testsupport::Reached(d.path(), "archiver.extract"));
  ASSERT_EQ(rename(area.c_str(), moved.c_str()), 0);
  kill(run.pid(), SIGINT);
  testsupport::Release(d.path(), "archiver.extract");
  Result r = run.Wait();
  EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, area + ": cannot change back into the file area"))
      << r.err;
  EXPECT_FALSE(Exists(moved + "/T/FILES.BBS"));
  EXPECT_EQ(ReadFile(moved + "/FILES.BBS"), old);
}

// Starts tulvek with its console on `out` and waits for its exit code.
int RunWithConsole(const std::string& prog, const std::string& cwd, int out,
                   std::string arg = "*.ZIP") {
  char* argv[] = {const_cast<char*>(prog.c_str()), arg.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  return testsupport::ExitCodeOf(pid);
}

// The last write-out of the log or of the console at the normal end: a
// failure is the runtime-error stop, with the code of the failure.
TEST(FailedLastWrite, IsTheRuntimeErrorStop) {
  struct Case {
    const char* what;
    int code;
    const char* arg = "*.ZIP";
  } cases[] = {
      {"log on a full disk", 101},
      {"console to a file on a full disk", 101},
      {"console to a closed pipe", 162},
      {"help screen to a closed pipe", 162, "/?"},
      {"version to a closed pipe", 162, "--version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string area = d / "area";
    mkdir(area.c_str(), 0777);
    WriteFile(area + "/FILES.BBS", "OLD.ZIP      old\r\n");
    std::string prog = testsupport::InstallCopy(d / "prog");
    std::string what = c.what;
    SmallDisk disk(d / "disk", 16 * 1024);
    if (what.find("pipe") == std::string::npos && !disk.ok())
      GTEST_SKIP() << "no tmpfs can be mounted here";
    int code = -1;
    if (what == "log on a full disk") {
      WriteFile(d / "prog/TULVEK.CFG",
                "LOGFILE = " + (d / "disk/TULVEK.LOG") + "\r\n");
      WriteFile(d / "disk/TULVEK.LOG", "");
      disk.Fill();
      Options o;
      o.cwd = area;
      Result r = testsupport::Run({prog, "*.ZIP"}, o);
      code = r.exit_code;
      EXPECT_TRUE(Has(r.out, "Runtime error 101 at ")) << r.out;
    } else if (what == "console to a file on a full disk") {
      disk.Fill();
      int fd = open((d / "disk/OUT").c_str(), O_WRONLY | O_CREAT, 0644);
      code = RunWithConsole(prog, area, fd);
      close(fd);
    } else {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      close(p[0]);
      code = RunWithConsole(prog, area, p[1], c.arg);
      close(p[1]);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ReadFile(area + "/FILES.BBS"), "OLD.ZIP      old\r\n");
  }
}

}  // namespace
