// The listing and the description taken from the worker without files in
// T, and an archive replaced after its listing read again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/program_area.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

class WorkerListing : public testsupport::ProgramArea {};

// The names in a directory, but the lock file every T holds.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename();
    if (n.find("LOCK") == std::string::npos &&
        n.find("lock") == std::string::npos)
      names.push_back(n);
  }
  return names;
}

// Our own archiver in the worker hands the listing and the description
// file back over its channel: nothing is written to T for them. Started as
// a program, it writes both files into T as ever. Both give the same entry.
TEST_F(WorkerListing, TheWorkerWritesNoDescriptionFileIntoT) {
  const std::string diz =
      "About A\nwith an LF line\r\n\x1a"
      "after the end\r\n";
  Zip("A.ZIP", diz);
  struct Case {
    const char* what;
    bool worker;
    std::vector<std::string> in_t;
  } cases[] = {
      {"in the worker", true, {}},
      {"started as a program", false, {"FILE_ID.DIZ"}},
  };
  std::string first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(At("FILES.BBS").c_str());
    Options o = opt_;
    // In the worker, also just after the listing was made.
    const std::string listed = "worker.ran:-vb";
    for (auto& [k, v] : PauseAt(Sync(), "import.extracted")) o.env[k] = v;
    if (c.worker) o.env["TULVEK_TEST_PAUSE"] = listed + ",import.extracted";
    if (!c.worker) o.env["TULVEK_TEST_NO_WORKER"] = "1";
    Background run(Args({"A.ZIP"}), o);
    if (c.worker) {
      ASSERT_TRUE(Reached(Sync(), listed));
      EXPECT_EQ(FilesIn(At("T")), std::vector<std::string>{});
      Release(Sync(), listed);
    }
    ASSERT_TRUE(Reached(Sync(), "import.extracted"));
    EXPECT_EQ(FilesIn(At("T")), c.in_t);
    Release(Sync(), "import.extracted");
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(At("T")));
    std::string list = ReadFile(At("FILES.BBS"));
    EXPECT_EQ(list,
              "A.ZIP        About A\r\n              with an LF line\r\n"
              "              \r\n");
  }
}

// The worker reads an archive once for its listing and its extraction; one
// put in the archive's place between the two is read anew, in the worker
// as by the archivers started as programs: its own description comes.
TEST_F(WorkerListing, AnArchiveReplacedAfterItsListingIsReadAgain) {
  for (bool worker : {true, false}) {
    SCOPED_TRACE(worker ? "in the worker" : "started as programs");
    unlink(At("FILES.BBS").c_str());
    Zip("A.ZIP", "About A\r\n");
    Zip("NEW.ZAP", "About the new A, a longer text\r\n");
    Options o = opt_;
    for (auto& [k, v] : PauseAt(Sync(), "import.extract")) o.env[k] = v;
    if (!worker) o.env["TULVEK_TEST_NO_WORKER"] = "1";
    Background run(Args({"A.ZIP"}), o);
    ASSERT_TRUE(Reached(Sync(), "import.extract"));
    fs::rename(At("NEW.ZAP"), At("A.ZIP"));
    Release(Sync(), "import.extract");
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(At("FILES.BBS")),
              "A.ZIP        About the new A, a longer text\r\n"
              "              \r\n");
  }
}

}  // namespace
