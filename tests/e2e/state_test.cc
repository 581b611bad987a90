// The state of the runs (--state, STATEFILE): --changed passes over the
// archives unchanged since their entries were written, --dupes notes
// archives of the same content in an area and across areas, and a state
// that cannot be used is one note and a run as without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Count;
using testsupport::Exists;
using testsupport::NameLine;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

// A ZIP holding FILE_ID.DIZ with `diz`, and `filler` stored as it is, so
// that two archives whose texts have the same lengths have the same size.
void Zip(const TempDir& d, const std::string& zip, const std::string& diz,
         const std::string& filler = "") {
  std::vector<testsupport::ZipMember> members = {{"FILE_ID.DIZ", diz}};
  if (!filler.empty()) members.push_back({"FILLER.BIN", filler});
  testsupport::MakeZip(zip, members, d / "zipwork", {"-0"});
}

// The entry of a one-line description.
std::string Entry(const std::string& name, const std::string& text) {
  return NameLine(name, text) + std::string(14, ' ') + "\r\n";
}

struct Area : testsupport::ScratchArea {
  std::string state = d / "state.db";
  std::string cfg = d / "TULVEK.CFG";
  Area() { WriteFile(cfg, "LOGFILE = " + d / "RUN.LOG" + "\r\n"); }
  Result Run(std::vector<std::string> args) const {
    std::vector<std::string> argv = {testsupport::Tulvek(), "--summary",
                                     "--config=" + cfg, "--state=" + state};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, opt);
  }
  std::string List() const { return ReadFile(area + "/FILES.BBS"); }
  // The summary line, the last note.
  static std::string Counts(const Result& r) {
    std::size_t at = r.err.rfind(": ", r.err.rfind("files: "));
    return r.err.substr(at + 2);
  }
};

// A rerun with --changed passes over what is as it was: a hand edit stays,
// nothing about the archive is printed or logged. A replaced archive is
// imported again, and so is one whose entry was deleted from the list.
TEST(Changed, PassesOverOnlyWhatIsUnchanged) {
  Area a;
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  Zip(a.d, a.area + "/BETA.ZIP", "Beta\r\n");
  Zip(a.d, a.area + "/GAMMA.ZIP", "Gamma\r\n");
  Result r = a.Run({"--changed"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A missing state is made without a word.
  EXPECT_EQ(Count(r.err, "tulvek: "), 1) << r.err;
  EXPECT_TRUE(Exists(a.state));

  WriteFile(a.area + "/FILES.BBS",
            NameLine("ALPHA.ZIP", "Alpha, as the sysop put it") +
                Entry("BETA.ZIP", "Beta"));
  Zip(a.d, a.area + "/BETA.ZIP", "Beta, version two\r\n");
  WriteFile(a.d / "RUN.LOG", "");
  r = a.Run({"--changed"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.List(), NameLine("ALPHA.ZIP", "Alpha, as the sysop put it") +
                          Entry("BETA.ZIP", "Beta, version two") +
                          Entry("GAMMA.ZIP", "Gamma"));
  EXPECT_EQ(Area::Counts(r),
            "3 files: 1 added, 1 replaced, 1 unchanged, 0 kept, 0 without "
            "description, 0 failed\n");
  EXPECT_EQ(r.out.find("ALPHA.ZIP"), std::string::npos) << r.out;
  std::string log = ReadFile(a.d / "RUN.LOG");
  EXPECT_EQ(log.find("ALPHA.ZIP"), std::string::npos) << log;
  EXPECT_NE(log.find("GAMMA.ZIP"), std::string::npos) << log;

  // /N's filter comes first: what it passes over is not counted.
  r = a.Run({"--changed", "/N"});
  EXPECT_EQ(Area::Counts(r),
            "0 files: 0 added, 0 replaced, 0 unchanged, 0 kept, 0 without "
            "description, 0 failed\n");

  // Without --changed every archive is imported, as ever.
  r = a.Run({});
  EXPECT_EQ(a.List(), Entry("ALPHA.ZIP", "Alpha") +
                          Entry("BETA.ZIP", "Beta, version two") +
                          Entry("GAMMA.ZIP", "Gamma"));
}

// Settings that shape entries make every archive changed; ONLYCHANGED in
// TULVEK.CFG is --changed, and --no-changed turns it off.
TEST(Changed, SettingsAndSwitches) {
  Area a;
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  ASSERT_EQ(a.Run({"--changed"}).exit_code, 0);
  const std::string edited = NameLine("ALPHA.ZIP", "hand edit");
  WriteFile(a.area + "/FILES.BBS", edited);

  WriteFile(a.cfg, "ONLYCHANGED\r\n");
  Result r = a.Run({});
  EXPECT_EQ(a.List(), edited);
  EXPECT_NE(Area::Counts(r).find("1 unchanged"), std::string::npos) << r.err;
  r = a.Run({"--no-changed"});
  EXPECT_EQ(a.List(), Entry("ALPHA.ZIP", "Alpha"));

  ASSERT_EQ(a.Run({}).exit_code, 0);
  WriteFile(a.area + "/FILES.BBS", edited);
  WriteFile(a.cfg, "ONLYCHANGED\r\nWRAPCHAR = |\r\n");
  r = a.Run({});
  EXPECT_EQ(a.List(),
            NameLine("ALPHA.ZIP", "Alpha") + std::string(13, ' ') + "|\r\n");
}

// /T records the stamp it set: the archive it touched is unchanged at the
// next run.
TEST(Changed, TouchedArchiveStaysUnchanged) {
  Area a;
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (a.area + "/ALPHA.ZIP").c_str(), old, 0), 0);
  ASSERT_EQ(a.Run({"--changed", "/T"}).exit_code, 0);
  ASSERT_NE(testsupport::Stat(a.area + "/ALPHA.ZIP").st_mtime, 1000000000);
  WriteFile(a.area + "/FILES.BBS", NameLine("ALPHA.ZIP", "hand edit"));
  Result r = a.Run({"--changed", "/T"});
  EXPECT_EQ(a.List(), NameLine("ALPHA.ZIP", "hand edit"));
  EXPECT_NE(Area::Counts(r).find("1 unchanged"), std::string::npos) << r.err;
}

// Holds the database locked for as long as it lives.
struct Locker {
  sqlite3* db = nullptr;
  explicit Locker(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Exclusive in WAL mode too: no other connection reads it.
    EXPECT_EQ(sqlite3_exec(db,
                           "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                           "UPDATE archive SET size = size",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  ~Locker() { sqlite3_close_v2(db); }
};

// A state that is missing, corrupt, locked or of an unknown schema: one
// note at most, and the run is the run without a state, its list right.
TEST(Changed, StateThatCannotBeUsed) {
  struct Case {
    const char* what;
    const char* note;  // nullptr: none
  } cases[] = {
      {"missing", nullptr},
      {"garbage", "corrupt or not a state database"},
      {"truncated", "corrupt or not a state database"},
      {"locked", "locked by another program"},
      {"schema", "unknown state schema version 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Area a;
    a.opt.env["TULVEK_TEST_STATE_BUSY_MS"] = "0";
    Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
    ASSERT_EQ(a.Run({"--changed"}).exit_code, 0);
    const std::string edited = NameLine("ALPHA.ZIP", "hand edit");
    WriteFile(a.area + "/FILES.BBS", edited);
    std::string db = ReadFile(a.state);
    ASSERT_GT(db.size(), 4096u);
    std::string c_what = c.what;
    if (c_what == "missing") fs::remove(a.state);
    if (c_what == "garbage") WriteFile(a.state, std::string(8192, 'x'));
    if (c_what == "truncated") WriteFile(a.state, db.substr(0, 3000));
    if (c_what == "schema") {
      sqlite3* h = nullptr;
      ASSERT_EQ(sqlite3_open(a.state.c_str(), &h), SQLITE_OK);
      sqlite3_exec(h, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
      sqlite3_close(h);
    }
    std::unique_ptr<Locker> lock;
    if (c_what == "locked") lock = std::make_unique<Locker>(a.state);
    Result r = a.Run({"--changed"});
    lock.reset();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(a.List(), Entry("ALPHA.ZIP", "Alpha"));
    if (c.note) {
      EXPECT_EQ(Count(r.err, c.note), 1) << r.err;
      EXPECT_EQ(Count(r.err, "tulvek: "), 2) << r.err;
    } else {
      EXPECT_EQ(Count(r.err, "tulvek: "), 1) << r.err;
    }
  }
}

// The database lies in the area: neither it nor its companions are
// archives of the walk.
TEST(Changed, StateInTheAreaIsNotWalked) {
  Area a;
  a.state = a.area + "/STATE.DB";
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  ASSERT_EQ(a.Run({"--changed"}).exit_code, 0);
  Result r = a.Run({"--changed", "--dupes"});
  EXPECT_EQ(a.List(), Entry("ALPHA.ZIP", "Alpha"));
  EXPECT_NE(Area::Counts(r).find("1 files:"), std::string::npos) << r.err;
}

// Two runs share the state: one that finds the other writing it reads it
// all the same, and waits for its own write.
TEST(Changed, TwoRunsShareTheState) {
  Area a;
  const std::string other = a.d / "other";
  fs::create_directories(other);
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  Zip(a.d, other + "/BETA.ZIP", "Beta\r\n");
  ASSERT_EQ(a.Run({"--changed"}).exit_code, 0);  // the state made
  const std::string s1 = a.d / "sync1", s2 = a.d / "sync2";
  fs::create_directories(s1);
  fs::create_directories(s2);
  auto argv = [&](const std::string& dir) {
    return std::vector<std::string>{testsupport::Tulvek(), "--summary",
                                    "--config=" + a.cfg,   "--state=" + a.state,
                                    "--no-changed",        "--dupes",
                                    "--area=" + dir};
  };
  testsupport::Options o1 = a.opt, o2 = a.opt;
  o1.cwd = o2.cwd = a.d.path();
  o1.env = testsupport::PauseAt(s1, "state-commit");
  o2.env = testsupport::PauseAt(s2, "state-begin");
  testsupport::Background first(argv("area"), o1);
  ASSERT_TRUE(testsupport::Reached(s1, "state-commit"));
  testsupport::Background second(argv("other"), o2);
  ASSERT_TRUE(testsupport::Reached(s2, "state-begin"));
  testsupport::Release(s2, "state-begin");
  testsupport::Release(s1, "state-commit");
  Result r1 = first.Wait(), r2 = second.Wait();
  EXPECT_EQ(r1.exit_code, 0) << r1.err;
  EXPECT_EQ(r2.exit_code, 0) << r2.err;
  EXPECT_EQ(Count(r1.err + r2.err, "tulvek: "), 2) << r1.err << r2.err;
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(a.state.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT name FROM archive ORDER BY name", -1,
                               &q, nullptr),
            SQLITE_OK);
  std::string names;
  while (sqlite3_step(q) == SQLITE_ROW)
    names += reinterpret_cast<const char*>(sqlite3_column_text(q, 0)) +
             std::string(" ");
  sqlite3_finalize(q);
  sqlite3_close(h);
  EXPECT_EQ(names, "ALPHA.ZIP BETA.ZIP ");
}

// The default place: the first path of systemd's STATE_DIRECTORY.
TEST(Changed, StateDirectoryOfSystemd) {
  Area a;
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  fs::create_directories(a.d / "one");
  fs::create_directories(a.d / "two");
  a.opt.env["STATE_DIRECTORY"] = a.d / "one" + ":" + a.d / "two";
  Result r = testsupport::Run(
      {testsupport::Tulvek(), "--config=" + a.cfg, "--changed"}, a.opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Exists(a.d / "one/state.db"));
  EXPECT_FALSE(Exists(a.d / "two/state.db"));
}

// Archives of the same content: within an area and across areas, the one
// known first keeps its entry and the later gets the note. Sizes that meet
// with other bytes are no duplicates.
TEST(Dupes, WithinAnAreaAndAcrossAreas) {
  Area a;
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n", "aaaa");
  Zip(a.d, a.area + "/BETA.ZIP", "Alpha\r\n", "bbbb");  // the same size
  fs::copy_file(a.area + "/ALPHA.ZIP", a.area + "/COPY.ZIP");
  ASSERT_EQ(testsupport::Stat(a.area + "/ALPHA.ZIP").st_size,
            testsupport::Stat(a.area + "/BETA.ZIP").st_size);
  Result r = a.Run({"--dupes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Count(r.err, "same content"), 1) << r.err;
  EXPECT_NE(r.err.find("tulvek: COPY.ZIP: same content as ALPHA.ZIP\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Area::Counts(r),
            "3 files: 3 added, 0 replaced, 0 unchanged, 0 kept, 0 without "
            "description, 0 failed, 1 duplicate\n");
  EXPECT_EQ(a.List(), Entry("ALPHA.ZIP", "Alpha") + Entry("BETA.ZIP", "Alpha") +
                          Entry("COPY.ZIP", "Alpha"));

  // A new upload earlier in name order is still the later one.
  fs::copy_file(a.area + "/ALPHA.ZIP", a.area + "/AAA.ZIP");
  r = a.Run({"--dupes", "--changed"});
  EXPECT_NE(r.err.find("tulvek: AAA.ZIP: same content as ALPHA.ZIP\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(Area::Counts(r).find(", 1 duplicate"), std::string::npos) << r.err;

  // Two areas of one call: the second's copy names the first's archive.
  const std::string other = a.d / "other";
  fs::create_directories(other);
  fs::copy_file(a.area + "/BETA.ZIP", other + "/BETA2.ZIP");
  a.opt.cwd = a.d.path();
  r = a.Run({"--dupes", "--area=area", "--area=other"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string real = fs::canonical(a.area).string();
  EXPECT_NE(r.err.find("BETA2.ZIP: same content as " + real + "/BETA.ZIP\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(other + "/FILES.BBS"), Entry("BETA2.ZIP", "Alpha"));

  // --no-dupes over DUPES in TULVEK.CFG: no note.
  WriteFile(a.cfg, "DUPES\r\n");
  r = a.Run({"--no-dupes", "--area=other"});
  EXPECT_EQ(r.err.find("same content"), std::string::npos) << r.err;
  r = a.Run({"--area=other"});
  EXPECT_NE(r.err.find("same content"), std::string::npos) << r.err;

  // Two areas of one board file, DUPES set for both before the first AREA.
  WriteFile(a.cfg, "DUPES\r\nAREA = area\r\nAREA = other\r\n");
  r = a.Run({"--board"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(
      r.err.find("other/BETA2.ZIP: same content as " + real + "/BETA.ZIP\n"),
      std::string::npos)
      << r.err;
}

// NOENTRY: a duplicate found later gets no entry and counts only as a
// duplicate; one already listed keeps its old entry. --dupes keeps the
// NOENTRY of TULVEK.CFG.
TEST(Dupes, NoEntry) {
  Area a;
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  fs::copy_file(a.area + "/ALPHA.ZIP", a.area + "/COPY1.ZIP");
  fs::copy_file(a.area + "/ALPHA.ZIP", a.area + "/COPY2.ZIP");
  WriteFile(a.area + "/FILES.BBS", NameLine("COPY2.ZIP", "old words"));
  WriteFile(a.cfg, "DUPES = NOENTRY\r\n");
  Result r = a.Run({"--dupes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.List(),
            NameLine("COPY2.ZIP", "old words") + Entry("ALPHA.ZIP", "Alpha"));
  EXPECT_EQ(Area::Counts(r),
            "1 files: 1 added, 0 replaced, 0 unchanged, 0 kept, 0 without "
            "description, 0 failed, 2 duplicate\n");
  // Noted again at the next run, with --changed too.
  r = a.Run({"--changed"});
  EXPECT_EQ(Count(r.err, "same content as ALPHA.ZIP"), 2) << r.err;
  EXPECT_EQ(a.List(),
            NameLine("COPY2.ZIP", "old words") + Entry("ALPHA.ZIP", "Alpha"));

  // --dupes=noentry alone does the same; a bad value is a usage error.
  r = a.Run({"--dupes=all"});
  EXPECT_EQ(r.exit_code, 64) << r.err;
}

// A list that names an archive twice: a note, as only its first entry is
// ever updated. A header word twice, or a name of no file, is none.
TEST(Dupes, ListNamingAnArchiveTwice) {
  Area a;
  Zip(a.d, a.area + "/ALPHA.ZIP", "Alpha\r\n");
  WriteFile(a.area + "/FILES.BBS",
            "Utilities\r\nUtilities\r\n" + NameLine("alpha.zip", "one") +
                NameLine("ALPHA.ZIP", "two") + NameLine("GONE.ZIP", "x") +
                NameLine("GONE.ZIP", "y"));
  Result r = a.Run({"--dupes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("tulvek: ALPHA.ZIP: named 2 times in the list; only "
                       "the first entry is updated\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Count(r.err, "named"), 1) << r.err;
  r = a.Run({});
  EXPECT_EQ(Count(r.err, "named"), 0) << r.err;
}

}  // namespace
