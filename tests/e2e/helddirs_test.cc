// The file area and T are looked up once a run and held: changing into
// either again is one look at its path, and what is found there must be the
// directory held. A link put in the place of either later never leads the
// run into another directory; T removed meanwhile ends the run as it always
// did.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/area.h"
#include "support/harness.h"
#include "support/program_area.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

class helddirs : public ProgramArea {
 protected:
  // Two archives; the run is held at `point` for the second one (the first
  // has made the area and T known), where `swap` changes the file system.
  Result RunSwapping(const std::string& point,
                     const std::function<void()>& swap) {
    Zip("A.ZIP", "About A\r\n");
    Zip("B.ZIP", "About B\r\n");
    Options o = opt_;
    for (auto& [k, v] : PauseAt(Sync(), point)) o.env[k] = v;
    Background run(Args({"*.ZIP"}), o);
    EXPECT_TRUE(Reached(Sync(), point));
    Release(Sync(), point);
    EXPECT_TRUE(Reached(Sync(), point));
    swap();
    Release(Sync(), point);
    return run.Wait();
  }
};

bool Empty(const std::string& dir) { return fs::is_empty(dir); }

const char kEntryA[] = "A.ZIP        About A\r\n              \r\n";
const char kEntryB[] = "B.ZIP        About B\r\n              \r\n";

// T, between two archives (in the area, before the change into T).
TEST_F(helddirs, TRemovedOrSwappedForALinkEndsTheRun) {
  struct Case {
    const char* what;
    bool link;  // swapped for a link to another directory, else removed
    const char* note;
  } cases[] = {
      {"removed", false, "/T: No such file or directory"},
      {"a link to another directory", true,
       "/T: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Area());
    fs::remove_all(tmp_ / "elsewhere");
    mkdir(Area().c_str(), 0755);
    mkdir((tmp_ / "elsewhere").c_str(), 0755);
    Result r = RunSwapping("import.extract", [&] {
      fs::rename(At("T"), tmp_ / "Tmoved");
      if (c.link) fs::create_directory_symlink(tmp_ / "elsewhere", At("T"));
      fs::remove_all(tmp_ / "Tmoved");
    });
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, Area() + c.note)) << r.err;
    EXPECT_TRUE(Empty(tmp_ / "elsewhere"));
    EXPECT_EQ(ReadFile(At("FILES.BBS")), kEntryA);
  }
}

// T removed or replaced while a command of the second archive worked in it
// (after its listing, before and after its extraction), in the worker and
// with the
// archivers started as programs: the runtime-error stop 3 at once, the list
// with the first archive's entry alone, the second and third never listed
// and no note for either.
TEST_F(helddirs, TGoneUnderACommandIsTheRuntimeErrorStopAtOnce) {
  const std::string elsewhere = tmp_ / "elsewhere";
  struct Swap {
    const char* what;
    int kind;  // 0 removed, 1 a link to another directory, 2 another one
    const char* note;
  } swaps[] = {
      {"removed", 0, "/T: No such file or directory\n"},
      {"a link to another directory", 1,
       "/T: Too many levels of symbolic links\n"},
      {"another directory", 2, "/T: not the directory this run made\n"},
  };
  for (const char* point :
       {"import.listed", "import.extract", "import.extracted"}) {
    for (bool worker : {true, false}) {
      for (const Swap& c : swaps) {
        SCOPED_TRACE(std::string(point) + (worker ? ", worker, " : ", ") +
                     c.what);
        fs::remove_all(Area());
        fs::remove_all(elsewhere);
        mkdir(Area().c_str(), 0755);
        mkdir(elsewhere.c_str(), 0755);
        Zip("C.ZIP", "About C\r\n");
        Zip("A.ZIP", "About A\r\n");
        Zip("B.ZIP", "About B\r\n");
        Options o = opt_;
        for (auto& [k, v] : PauseAt(Sync(), point)) o.env[k] = v;
        if (!worker) o.env["TULVEK_TEST_NO_WORKER"] = "1";
        Background run(Args({"*.ZIP"}), o);
        ASSERT_TRUE(Reached(Sync(), point));
        Release(Sync(), point);
        ASSERT_TRUE(Reached(Sync(), point));
        fs::rename(At("T"), tmp_ / "Tmoved");
        if (c.kind == 1) fs::create_directory_symlink(elsewhere, At("T"));
        if (c.kind == 2) fs::create_directory(At("T"));
        fs::remove_all(tmp_ / "Tmoved");
        // A run that went on is let go past C.ZIP as well.
        std::atomic<bool> ended = false;
        std::thread go_on([&] {
          while (!ended) {
            if (!Exists(Sync() + "/" + point + ".go")) Release(Sync(), point);
            usleep(2000);
          }
        });
        Result r = run.Wait();
        ended = true;
        go_on.join();
        fs::remove(Sync() + "/" + point + ".go");
        EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "Runtime error 003 at ")) << r.out;
        EXPECT_EQ(r.err, "tulvek: " + Area() + c.note);
        EXPECT_FALSE(Has(r.out, "found in B.ZIP")) << r.out;
        EXPECT_FALSE(Has(r.out, "C.ZIP")) << r.out;
        EXPECT_EQ(ReadFile(At("FILES.BBS")), kEntryA);
        EXPECT_TRUE(Empty(elsewhere));
      }
    }
  }
}

// The area, while the second archive is extracted in T: the way back is
// looked at when the run changes back.
TEST_F(helddirs, AnAreaSwappedForALinkIsEnteredOnlyWhereItWas) {
  const std::string moved = tmp_ / "moved", elsewhere = tmp_ / "elsewhere";
  struct Case {
    const char* what;
    std::string target;  // what the link put at the area's path names
  } cases[] = {
      {"a link to the area, moved", moved},
      {"a link to another directory", elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Area());
    fs::remove_all(moved);
    fs::remove_all(elsewhere);
    mkdir(Area().c_str(), 0755);
    mkdir(elsewhere.c_str(), 0755);
    Result r = RunSwapping("archiver.extract", [&] {
      fs::rename(Area(), moved);
      fs::create_directory_symlink(c.target, Area());
    });
    if (c.target == moved) {
      // Still the area held: the run goes on there.
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(ReadFile(moved + "/FILES.BBS"), std::string(kEntryA) + kEntryB);
    } else {
      // Never into the other directory: the stop writes no list.
      EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
      EXPECT_TRUE(
          Has(r.err, Area() + ": cannot change back into the file area"))
          << r.err;
      EXPECT_FALSE(Has(ReadFile(moved + "/FILES.BBS"), "B.ZIP"));
    }
    EXPECT_TRUE(Empty(elsewhere));
    fs::remove(Area());
  }
}

}  // namespace
