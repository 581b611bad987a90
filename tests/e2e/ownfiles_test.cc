// The files a run keeps for itself lie in the file area and match the
// default mask, yet they are no uploads: the list (under its configured
// name), FILES.BAK, the log and the configuration file get no entry and no
// word. They are told by the file, not by the name: another name of the
// list (a hard link) goes with it, and a file that merely bears the default
// list name while the list is called otherwise is an upload like any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

using namespace testsupport;

TEST(OwnFiles, AreNoEntriesOfTheArea) {
  const std::string old = "OLD.ZIP       an entry of an earlier run\r\n";
  struct Case {
    const char* what;
    std::string cfg;                 // AREA.CFG, in the area, named by --config
    std::vector<std::string> files;  // besides AREA.CFG, NOTES.TXT and the list
    const char* list;                // the list as it lies on disk
    const char* link;                // a hard link to the list, or nullptr
    std::vector<std::string> uploads;  // the entries the run adds, in order
    bool each = false;                 // the list written after every entry
  } cases[] = {
      {"default names, all there before the run",
       "LOGFILE = TULVEK.LOG\r\n",
       {"FILES.BAK", "TULVEK.LOG"},
       "FILES.BBS",
       "LIST.LNK",
       {"NOTES.TXT"}},
      // The list in another letter case; the log and the backup made by
      // the run itself; FILES.BBS is not the list here.
      {"configured list name",
       "FILESBBSNAME = uploads.txt\r\nLOGFILE = run.log\r\n",
       {"FILES.BBS"},
       "Uploads.txt",
       nullptr,
       {"FILES.BBS", "NOTES.TXT"}},
      // FILES.BAK is replaced before the search comes to it, and the list
      // after the first entry: the new files are the run's own as well.
      {"replaced by the run before the search comes to them",
       "",
       {"FILES.BAK", "A.TXT"},
       "FILES.BBS",
       nullptr,
       {"A.TXT", "NOTES.TXT"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "AREA.CFG", c.cfg);
    WriteFile(d / "NOTES.TXT", "an upload");
    for (const auto& f : c.files) WriteFile(d / f, "kept: " + f + "\r\n");
    WriteFile(d / c.list, old);
    if (c.link) {
      ASSERT_EQ(link((d / c.list).c_str(), (d / c.link).c_str()), 0);
    }
    Options o;
    o.cwd = d.path();
    if (c.each) o.env["TULVEK_TEST_CHECKPOINT_MS"] = "0";
    Result r = testsupport::Run({Tulvek(), "--config=" + (d / "AREA.CFG")}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::string walked, added;
    for (const auto& u : c.uploads) {
      walked += " Now...processing... " + u + "\r\n";
      added += NameLine(u, kNodiz);
    }
    EXPECT_EQ(AfterSummary(r.out), walked);
    EXPECT_EQ(ReadFile(d / c.list), old + added);
    EXPECT_EQ(ReadFile(d / "FILES.BAK"), old);
  }
}

}  // namespace
