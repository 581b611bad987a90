// --prune: after a walk that completed, the entries of files gone from the
// area leave the list; --dry-run: a run that says what it would change and
// leaves every file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Has;
using testsupport::NameLine;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::WriteFile;

constexpr char kDiz[] = "An archive with words\r\n";

struct Area : testsupport::ScratchArea {
  std::string cfg = d / "TULVEK.CFG";
  explicit Area(const std::string& cfg_text = "") { WriteFile(cfg, cfg_text); }
  void Zip(const std::string& name) {
    testsupport::MakeZip(area + "/" + name, {{"FILE_ID.DIZ", kDiz}},
                         d / "zipwork");
  }
  void File(const std::string& name, const std::string& bytes = "data\r\n") {
    WriteFile(area + "/" + name, bytes);
  }
  std::string List() const { return ReadFile(area + "/FILES.BBS"); }
  Result Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {testsupport::Tulvek(), "--config=" + cfg});
    return testsupport::Run(args, opt);
  }
  // The area's summary line, the last note.
  static std::string Summary(const Result& r) {
    return r.err.substr(r.err.rfind("tulvek: "));
  }
  std::string Line(const std::string& figures) const {
    return "tulvek: " + area + ": " + figures + "\n";
  }
};

const std::string kGoneNote = ": no such file in the area; its entry is pruned";
const std::string kShowNote =
    ": no such file in the area; its entry would be pruned";

// Only entries whose first word is a DOS name with an extension, whose file
// no name of the area finds in any letter case, go, each with its
// continuation lines, a note and a log record. Headers, comments, names
// without a dot, numbered parts and files the mask or DONTADOPT leave out
// of the walk stay.
TEST(Prune, GoneEntriesGoAndEverythingElseStays) {
  Area a("DONTADOPT = SKIP.ZIP\r\nLOGFILE = TULVEK.LOG\r\n");
  a.Zip("KEEP.ZIP");
  a.Zip("keep2.zip");
  a.Zip("SKIP.ZIP");
  a.File("OTHER.TXT");
  fs::create_directories(a.area + "/UTILS.DIR");
  const std::string header = "=== Utilities ===\r\n";
  const std::string list =
      header + NameLine("KEEP.ZIP", "Kept") + NameLine("OLD.ZIP", "Old tool") +
      std::string(14, ' ') + "its second line\r\n" + "\t\ttabbed\r\n" + "\r\n" +
      NameLine("NODOT", "a name without a dot") +
      "v1.0 released to the world\r\n" + "Welcome. to the board\r\n" +
      NameLine("GAME.001", "part one") + NameLine("OTHER.TXT", "a text") +
      NameLine("SKIP.ZIP", "left out of the walk") +
      NameLine("UTILS.DIR", "a directory") + NameLine("gone.arj", "lowercase") +
      std::string(14, ' ') + "gone with it\r\n" +
      NameLine("KEEP2.ZIP", "another case") + " -- the footer --\r\n";
  WriteFile(a.area + "/FILES.BBS", list);
  Result r = a.Run({"--summary", "--prune", "*.ZIP", "/N"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(
      a.List(),
      header + NameLine("KEEP.ZIP", "Kept") + "\r\n" +
          NameLine("NODOT", "a name without a dot") +
          "v1.0 released to the world\r\n" + "Welcome. to the board\r\n" +
          NameLine("GAME.001", "part one") + NameLine("OTHER.TXT", "a text") +
          NameLine("SKIP.ZIP", "left out of the walk") +
          NameLine("UTILS.DIR", "a directory") +
          NameLine("KEEP2.ZIP", "another case") + " -- the footer --\r\n");
  EXPECT_EQ(ReadFile(a.area + "/FILES.BAK"), list);
  EXPECT_TRUE(Has(r.err, "tulvek: OLD.ZIP" + kGoneNote + "\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "tulvek: gone.arj" + kGoneNote + "\n")) << r.err;
  EXPECT_EQ(a.Summary(r),
            a.Line("0 files: 0 added, 0 replaced, 0 unchanged, 0 kept, 0 "
                   "without description, 0 failed, 2 pruned"));
  std::string log = ReadFile(a.area + "/TULVEK.LOG");
  EXPECT_TRUE(Has(log, "...OLD.ZIP pruned: no such file in the area\r\n"))
      << log;
  EXPECT_TRUE(Has(log, "...gone.arj pruned: no such file in the area\r\n"));

  // Nothing is left to prune; without --prune the line has no count.
  Result again = a.Run({"--summary", "--prune", "/N"});
  EXPECT_FALSE(Has(again.err, kGoneNote));
  EXPECT_TRUE(Has(again.err, ", 0 pruned\n")) << again.err;
  Result plain = a.Run({"--summary", "/N"});
  EXPECT_FALSE(Has(plain.err, "pruned")) << plain.err;
}

// Ten entries of which more than half are gone look like an area that is
// not there: nothing goes, with a note, unless --prune=all; --prune=show
// only says what would go. PRUNE in TULVEK.CFG does what --prune does, and
// --no-prune turns it off.
TEST(Prune, MoreThanHalfOfTenGoOnlyWithAll) {
  Area a("PRUNE\r\n");
  std::string list;
  for (int i = 0; i < 10; ++i) {
    std::string name = "FILE" + std::to_string(i) + ".ZIP";
    list += NameLine(name, "entry " + std::to_string(i));
    if (i < 4) a.Zip(name);
  }
  WriteFile(a.area + "/FILES.BBS", list);

  Result r = a.Run({"--summary", "/N"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.List(), list);
  EXPECT_TRUE(Has(r.err,
                  "tulvek: FILES.BBS: nothing pruned: the files of 6 "
                  "of 10 entries are gone, more than half; PRUNE = "
                  "ALL (--prune=all) prunes anyway\n"))
      << r.err;
  EXPECT_FALSE(Has(r.err, kGoneNote));
  EXPECT_TRUE(Has(a.Summary(r), ", 0 pruned\n"));

  Result show = a.Run({"--summary", "--prune=show", "/N"});
  EXPECT_EQ(a.List(), list);
  EXPECT_TRUE(Has(show.err, "nothing pruned")) << show.err;

  Result off =
      a.Run({"--summary", "--no-prune", "--prune=all", "--no-prune", "/N"});
  EXPECT_EQ(a.List(), list);
  EXPECT_FALSE(Has(off.err, "pruned")) << off.err;

  // Five of ten is not more than half.
  a.Zip("FILE4.ZIP");
  Result showfive = a.Run({"--summary", "--prune=show", "/N"});
  EXPECT_EQ(a.List(), list);
  for (int i = 5; i < 10; ++i)
    EXPECT_TRUE(Has(showfive.err,
                    "tulvek: FILE" + std::to_string(i) + ".ZIP" + kShowNote))
        << showfive.err;
  EXPECT_TRUE(Has(a.Summary(showfive), ", 5 pruned\n"));
  fs::remove(a.area + "/FILE4.ZIP");

  Result all = a.Run({"--summary", "--prune=all", "/N"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  std::string kept;
  for (int i = 0; i < 4; ++i)
    kept += NameLine("FILE" + std::to_string(i) + ".ZIP",
                     "entry " + std::to_string(i));
  EXPECT_EQ(a.List(), kept);
  EXPECT_TRUE(Has(a.Summary(all), ", 6 pruned\n"));
}

// An area that holds no file (a directory is none; the list is the run's
// own) keeps its list: an unmounted or emptied area does not empty it.
// Under --summary=changes an area whose only change is a pruned entry still
// gets its line; once nothing changes, it gets none.
TEST(Prune, APrunedEntryIsAChangeForTheSummaryOfChanges) {
  Area a;
  a.Zip("KEPT.ZIP");
  ASSERT_EQ(a.Run({}).exit_code, 0);
  WriteFile(a.area + "/FILES.BBS",
            ReadFile(a.area + "/FILES.BBS") + NameLine("GONE.ZIP", "gone"));
  Result r = a.Run({"--summary=changes", "--prune"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.Summary(r),
            a.Line("1 files: 0 added, 0 replaced, 1 unchanged, 0 kept, 0 "
                   "without description, 0 failed, 1 pruned"));
  r = a.Run({"--summary=changes", "--prune"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(Prune, AnAreaWithoutFilesKeepsItsList) {
  Area a;
  fs::create_directories(a.area + "/SUBDIR");
  const std::string list = NameLine("A.ZIP", "one") + NameLine("B.ZIP", "two");
  WriteFile(a.area + "/FILES.BBS", list);
  Result r = a.Run({"--summary", "--prune"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.List(), list);
  EXPECT_TRUE(Has(r.err,
                  "tulvek: FILES.BBS: nothing pruned: the area holds "
                  "no file; PRUNE = ALL (--prune=all) prunes anyway\n"))
      << r.err;
  Result all = a.Run({"--summary", "--prune=all"});
  EXPECT_EQ(a.List(), "");
  EXPECT_TRUE(Has(a.Summary(all), ", 2 pruned\n")) << all.err;
}

// A walk that ESC ended prunes nothing; a stop signal neither.
TEST(Prune, AWalkThatDidNotCompletePrunesNothing) {
  Area a("PRUNE\r\n");
  for (int i = 0; i < 8; ++i) a.Zip("A" + std::to_string(i) + ".ZIP");
  const std::string gone = NameLine("GONE.ZIP", "its file is gone");
  WriteFile(a.area + "/FILES.BBS", gone);
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "TERM=dumb"};
  for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
  for (const auto& [k, v] : testsupport::PauseAt(a.d.path(), "import.extract"))
    env.push_back(k + "=" + v);
  testsupport::EscAtArchive esc{a.d.path()};
  Result r = testsupport::RunOnTerminal(
      {testsupport::Tulvek(), "--config=" + a.cfg, "*.ZIP"}, a.area, env,
      [&](const std::string& out) { return esc(out); });
  ASSERT_TRUE(esc.sent && !esc.lost) << r.out;
  EXPECT_EQ(a.List().substr(0, gone.size()), gone);
  EXPECT_FALSE(Has(r.out, "pruned")) << r.out;

  testsupport::Options o = a.opt;
  o.env = testsupport::PauseAt(a.d.path(), "import.extract");
  testsupport::Background run(
      {testsupport::Tulvek(), "--config=" + a.cfg, "*.ZIP"}, o);
  ASSERT_TRUE(testsupport::Reached(a.d.path(), "import.extract"));
  kill(run.pid(), SIGTERM);
  testsupport::Release(a.d.path(), "import.extract");
  Result stopped = run.Wait();
  ASSERT_EQ(stopped.exit_code, 255) << stopped.err;
  EXPECT_EQ(a.List().substr(0, gone.size()), gone);
  EXPECT_FALSE(Has(stopped.err, "pruned")) << stopped.err;
}

// Every file and directory under `dir`: a file's bytes and modification
// time (a directory's changes with the T made and removed in it).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string what = "directory";
    if (e.is_regular_file()) {
      struct stat st = testsupport::Stat(e.path());
      what = std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + " " + ReadFile(e.path());
    }
    files[fs::relative(e.path(), dir)] = what;
  }
  return files;
}

// A dry run says, with the area's line, what it would add, replace and
// prune, one note a change, and leaves every file as it was: the list, the
// log, the stamps of /T; no FILES.BAK is made, no T is left.
TEST(DryRun, SaysWhatWouldChangeAndLeavesEveryFileAsItWas) {
  Area a("LOGFILE = TULVEK.LOG\r\nTOUCHFILES\r\n");
  a.Zip("NEW.ZIP");
  a.Zip("CHANGED.ZIP");
  a.Zip("SAME.ZIP");
  a.File("NODESC.ZIP", "no archive\r\n");
  fs::remove(a.area + "/NODESC.ZIP");
  testsupport::Run(
      {"/usr/bin/zip", "-q", "-j", "-X", a.area + "/NODESC.ZIP", a.cfg});
  const std::string list = NameLine("CHANGED.ZIP", "old words") +
                           NameLine("SAME.ZIP", "An archive with words") +
                           std::string(14, ' ') + "\r\n" +
                           NameLine("GONE.ZIP", "its file is gone");
  WriteFile(a.area + "/FILES.BBS", list);
  WriteFile(a.area + "/TULVEK.LOG", "an old log\r\n");
  const auto before = Snapshot(a.d.path());

  Result r = a.Run({"--dry-run", "--prune"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Snapshot(a.d.path()), before);
  EXPECT_FALSE(testsupport::Exists(a.area + "/FILES.BAK"));
  EXPECT_FALSE(testsupport::Exists(a.area + "/T"));
  EXPECT_TRUE(Has(r.err, "tulvek: NEW.ZIP: would be added\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "tulvek: CHANGED.ZIP: its entry would be replaced\n"));
  EXPECT_TRUE(Has(r.err,
                  "tulvek: NODESC.ZIP: would be added without "
                  "description\n"));
  EXPECT_TRUE(Has(r.err, "tulvek: GONE.ZIP" + kShowNote + "\n"));
  EXPECT_FALSE(Has(r.err, "SAME.ZIP"));
  EXPECT_EQ(a.Summary(r),
            a.Line("4 files: 1 added, 1 replaced, 1 unchanged, 0 kept, 1 "
                   "without description, 0 failed, 1 pruned"));

  // The run it foretold does just that.
  Result real = a.Run({"--summary", "--prune"});
  ASSERT_EQ(real.exit_code, 0) << real.err;
  EXPECT_EQ(a.Summary(real), a.Summary(r));
  EXPECT_NE(a.List(), list);
}

// A dry run in an area without a list makes none.
TEST(DryRun, MakesNoList) {
  Area a;
  a.Zip("NEW.ZIP");
  a.Zip("NEW2.ZIP");
  const auto before = Snapshot(a.d.path());
  Result r = a.Run({"--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Snapshot(a.d.path()), before);
  EXPECT_EQ(a.Summary(r),
            a.Line("2 files: 2 added, 0 replaced, 0 unchanged, 0 kept, 0 "
                   "without description, 0 failed"));
  // Nor a state: a missing one is not made.
  r = a.Run({"--dry-run", "--changed", "--state=" + a.d.path() + "/state.db"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Snapshot(a.d.path()), before);
}

}  // namespace
