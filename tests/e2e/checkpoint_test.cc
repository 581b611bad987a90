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
