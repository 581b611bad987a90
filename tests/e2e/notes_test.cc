// What a run says on standard error where the console alone says too
// little: the file or directory behind an error exit or a runtime-error
// stop, a mask that matches nothing, a list named without a name, the
// counters that replaced entries lose; and what it no longer says first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

namespace fs = std::filesystem;
using testsupport::NameLine;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

const char kDiz[] = "Noted test archive\r\n";
void Zip(const TempDir& d, const std::string& zip) {
  testsupport::MakeZip(zip, {{"FILE_ID.DIZ", kDiz}}, d / "zipwork");
}

bool CanDropPrivileges() {
  return geteuid() == 0 && testsupport::Exists("/usr/bin/setpriv");
}

struct AreaRun : testsupport::ScratchArea {
  std::vector<std::string> args;
  bool unprivileged = false;  // as another user than the files' owner
  AreaRun() {
    chmod(d.path().c_str(), 0755);
    chmod(area.c_str(), 0777);
  }
  void Config(const std::string& text) {
    WriteFile(d / "TULVEK.CFG", text);
    chmod((d / "TULVEK.CFG").c_str(), 0644);
    args.insert(args.begin(), "--config=" + d / "TULVEK.CFG");
  }
  Result Go() const {
    std::vector<std::string> argv;
    if (unprivileged)
      argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
              "--clear-groups"};
    argv.push_back(testsupport::Tulvek());
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, opt);
  }
};

struct StopCase {
  const char* what;
  bool unprivileged;
  // Sets the run up; returns the note expected, "" to skip the case.
  std::function<std::string(AreaRun&)> make;
  int code;
  std::string console;  // the console's last line
};

const StopCase kStops[] = {
    {"the list's directory cannot be written", true,
     [](AreaRun& r) {
       fs::create_directories(r.d / "lists");
       chmod((r.d / "lists").c_str(), 0555);
       r.args.push_back("/P" + r.d / "lists/FILES.BBS");
       return r.d / "lists/FILES.BBS: Permission denied";
     },
     5, testsupport::kErrorExit},
    {"the list cannot be read", true,
     [](AreaRun& r) {
       WriteFile(r.area + "/FILES.BBS", "OLD.ZIP      old\r\n");
       chmod((r.area + "/FILES.BBS").c_str(), 0);
       return r.area + "/FILES.BBS: Permission denied";
     },
     5, testsupport::kErrorExit},
    {"the log's directory is missing", false,
     [](AreaRun& r) {
       r.Config("LOGFILE = " + r.d / "nodir/TULVEK.LOG\r\n");
       return r.d / "nodir/TULVEK.LOG: No such file or directory";
     },
     105, "Runtime error 105"},
    {"the temporary directory cannot be made", false,
     [](AreaRun& r) {
       r.Config("WORKPATH = " + r.d / "nowork\r\n");
       return r.d / "nowork/T: No such file or directory";
     },
     3, testsupport::kErrorExit},
    {"the area cannot be read", true,
     [](AreaRun& r) {
       chmod(r.area.c_str(), 0333);
       return r.area + ": Permission denied";
     },
     5, testsupport::kErrorExit},
};

// Each error exit and runtime-error stop: the console and the exit code as
// before, and one note naming the file or directory and the host's reason.
TEST(StopNotes, NameTheFileAndTheReason) {
  for (const StopCase& c : kStops) {
    SCOPED_TRACE(c.what);
    if (c.unprivileged && !CanDropPrivileges()) {
      std::cerr << "skipped (needs root and setpriv): " << c.what << "\n";
      continue;
    }
    AreaRun r;
    r.unprivileged = c.unprivileged;
    Zip(r.d, r.area + "/NEW.ZIP");
    std::string note = c.make(r);
    Result res = r.Go();
    EXPECT_EQ(res.exit_code, c.code) << res.out << res.err;
    EXPECT_NE(res.out.find(c.console), std::string::npos) << res.out;
    EXPECT_EQ(res.err, "tulvek: " + note + "\n");
    chmod(r.area.c_str(), 0777);
  }
}

// A full disk under the list: the runtime-error stop names the list, not
// the new file being written beside it.
TEST(StopNotes, AFullDiskNamesTheList) {
  AreaRun r;
  testsupport::SmallDisk disk(r.d / "disk", 64 * 1024);
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs may be mounted here";
  Zip(r.d, r.area + "/NEW.ZIP");
  disk.Fill();
  r.args = {"/P" + r.d / "disk/FILES.BBS"};
  Result res = r.Go();
  EXPECT_EQ(res.exit_code, 101) << res.out << res.err;
  EXPECT_EQ(res.err, "tulvek: " + r.d / "disk/FILES.BBS" +
                         ": No space left on device\n");
}

// A mask given on the command line that matches no file is said; the
// default mask on an empty area, or a mask that matches, says nothing.
TEST(WalkNotes, AMaskThatMatchesNothing) {
  const struct {
    std::vector<std::string> args;
    bool with_zip;
    std::string err;
  } cases[] = {
      {{"*.RAR"}, true, "tulvek: no file matches *.RAR\n"},
      {{"*.RAR"}, false, "tulvek: no file matches *.RAR\n"},
      {{}, false, ""},
      {{"*.ZIP"}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    AreaRun r;
    if (c.with_zip) Zip(r.d, r.area + "/NEW.ZIP");
    r.args = c.args;
    Result res = r.Go();
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_EQ(res.err, c.err);
  }
}

// The last /P decides: one that leaves the list without a name ends the
// run before the summary, as a usage error, and nothing is processed.
TEST(CommandLineNotes, AListWithoutANameIsAUsageError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/P"}, {"/Pfiles.lst", "/PC:\\BBS\\"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    AreaRun r;
    Zip(r.d, r.area + "/NEW.ZIP");
    r.args = args;
    Result res = r.Go();
    EXPECT_EQ(res.exit_code, 64);
    EXPECT_EQ(res.err, "tulvek: " + args.back() +
                           ": no file list name after the path; give it as "
                           "in /PC:\\BBS\\FILES.BBS\n");
    EXPECT_EQ(testsupport::AfterSummary(res.out).rfind("<no summary>", 0), 0u);
    EXPECT_FALSE(testsupport::Exists(r.area + "/T"));
    EXPECT_EQ(fs::directory_iterator(r.area)->path().filename(), "NEW.ZIP");
  }
  AreaRun r;
  r.args = {"/P", "/Pfiles.lst"};
  Result res = r.Go();
  EXPECT_EQ(res.exit_code, 0) << res.err;
}

// A new list a killed run left unfinished is removed before the walk
// looks at the area, so its long name is never reported as passed over.
TEST(WalkNotes, AKilledRunsNewListGoesFirst) {
  AreaRun r;
  Zip(r.d, r.area + "/NEW.ZIP");
  WriteFile(r.area + "/FILES.BBS", "OLD.ZIP      old\r\n");
  WriteFile(r.area + "/.FILES.BBS.new-AbC123", "OLD.ZIP      o");
  Result res = r.Go();
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_FALSE(testsupport::Exists(r.area + "/.FILES.BBS.new-AbC123"));
  EXPECT_EQ(res.err.find("longer than 12"), std::string::npos) << res.err;
  EXPECT_NE(res.err.find(".FILES.BBS.new-AbC123"), std::string::npos)
      << res.err;
}

// Replacing an entry that carries a counter while DLCOUNTER is not set
// loses the counter: said once in a run. With DLCOUNTER, or without a
// counter to lose, nothing is said.
TEST(ListNotes, ACounterLostOnReplacement) {
  const std::string lost =
      ": replaced entries lose their download counters while DLCOUNTER is "
      "not set; to keep them, set DLCOUNTER = [00] in TULVEK.CFG\n";
  const struct {
    const char* what;
    std::string list;
    std::string cfg;
    std::string err;
  } cases[] = {
      {"two counters lost",
       NameLine("A.ZIP", "[84] old a") + NameLine("B.ZIP", "[3] old b"), "",
       "tulvek: A.ZIP" + lost},
      {"kept with DLCOUNTER",
       NameLine("A.ZIP", "[84] old a") + NameLine("B.ZIP", "[3] old b"),
       "DLCOUNTER = [00]\r\n", ""},
      {"no counter", NameLine("A.ZIP", "old a [rev 2]"), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AreaRun r;
    Zip(r.d, r.area + "/A.ZIP");
    Zip(r.d, r.area + "/B.ZIP");
    WriteFile(r.area + "/FILES.BBS", c.list);
    r.Config(c.cfg);
    Result res = r.Go();
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.err, c.err);
  }
}

}  // namespace
