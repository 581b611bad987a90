// The list in memory, changed where its entries stand and written at
// checkpoints while the changes are under way: a run that writes the list
// after every entry leaves the list that one writing it only at the end
// leaves, and both hold every entry where it belongs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/program_area.h"

namespace {

using namespace testsupport;

// Runs with a checkpoint every `checkpoint_ms` milliseconds.
class Checkpoints : public ProgramArea {
 protected:
  Result Tulvek(const std::string& checkpoint_ms,
                std::vector<std::string> args) {
    Options o = opt_;
    o.env["TULVEK_TEST_CHECKPOINT_MS"] = checkpoint_ms;
    return testsupport::Run(Args(std::move(args)), o);
  }
};

TEST_F(Checkpoints, EveryCheckpointWritesWhatTheLastOneWouldWrite) {
  // Old entries of one line and of several, shorter and longer than the
  // new ones, a twin (the first one is replaced), names inside
  // descriptions and lines that begin with a blank, between them lines of
  // archives that are not in the area; new archives come in between.
  std::string old, replaced;
  std::vector<std::string> added;
  for (int i = 0; i < 60; ++i) {
    std::string name = "A" + std::to_string(100 + i) + ".ZIP";
    std::string entry;
    switch (i % 5) {
      case 0:
        entry = NameLine(name, "[03] short");
        break;
      case 1:
        entry = NameLine(name, "a long old description that goes on") +
                std::string(14, ' ') + "and on, naming " + name + "\r\n" +
                std::string(14, ' ') + "over three lines\r\n";
        break;
      case 2:
        entry = NameLine(name, "twin one") + NameLine(name, "twin two");
        break;
      case 3:
        entry = NameLine("GONE" + std::to_string(i) + ".ZIP", "not here") +
                "  a line of its own\r\n";
        break;
      case 4:
        entry.clear();  // not listed: added at the end
        break;
    }
    old += entry;
    if (i % 5 == 3) {
      replaced += entry;
    } else {
      MakeRawZip(At(name), {{"FILE_ID.DIZ", kGoodDiz}});
      if (i % 5 == 4) {
        added.push_back(GoodEntry(name));
      } else {
        replaced += GoodEntry(name);
        if (i % 5 == 2) replaced += NameLine(name, "twin two");
      }
    }
  }
  for (const char* top : {"", "/F"}) {
    SCOPED_TRACE(std::string("options \"") + top + "\"");
    std::vector<std::string> args = {"*.ZIP"};
    if (*top) args.push_back(top);
    WriteFile(At("FILES.BBS"), old);
    Result each = Tulvek("0", args);
    std::string list = ReadFile(At("FILES.BBS"));
    WriteFile(At("FILES.BBS"), old);
    Result last = Tulvek("600000", args);
    EXPECT_EQ(each.exit_code, last.exit_code);
    EXPECT_EQ(each.out, last.out);
    EXPECT_EQ(list, ReadFile(At("FILES.BBS")));
    if (*top) continue;
    // In place, the new ones after them.
    ASSERT_EQ(list.substr(0, replaced.size()), replaced);
    std::string rest = list.substr(replaced.size());
    std::size_t size = 0;
    for (const auto& e : added) {
      EXPECT_NE(rest.find(e), std::string::npos) << e;
      size += e.size();
    }
    EXPECT_EQ(rest.size(), size);
  }
}

}  // namespace

namespace {

// The list removed by a board between two entries: made anew where the run
// replaces it, with every entry not yet written; what the old list held,
// and what an earlier checkpoint wrote, is gone with it.
TEST_F(Checkpoints, AListRemovedBetweenTwoEntriesIsMadeAnew) {
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"};
  struct Case {
    const char* checkpoint_ms;
    std::size_t first_kept;  // the first archive whose entry is written
  } cases[] = {{"0", 1}, {"100000", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkpoint_ms);
    for (const std::string& n : names)
      MakeRawZip(At(n), {{"FILE_ID.DIZ", kGoodDiz}});
    WriteFile(At("FILES.BBS"),
              NameLine("OLD.ZIP", "old") + NameLine("C.ZIP", "listed"));
    Options o = opt_;
    o.env["TULVEK_TEST_CHECKPOINT_MS"] = c.checkpoint_ms;
    for (auto& [k, v] : PauseAt(Sync(), "import.extract")) o.env[k] = v;
    Background run(Args({"*.ZIP"}), o);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(Reached(Sync(), "import.extract")) << i;
      if (i == 1) {
        ASSERT_EQ(unlink(At("FILES.BBS").c_str()), 0);
      }
      Release(Sync(), "import.extract");
    }
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string want;
    for (std::size_t i = c.first_kept; i < names.size(); ++i)
      want += GoodEntry(names[i]);
    EXPECT_EQ(ReadFile(At("FILES.BBS")), want);
    unlink(At("FILES.BAK").c_str());
  }
}

}  // namespace
