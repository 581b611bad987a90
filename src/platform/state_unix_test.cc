// The state database: where it lives, and what a record keeps when its
// archive is recorded again.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/state.h"
#include "support/harness.h"

namespace dos {
namespace {

using testsupport::TempDir;

TEST(StatePath, SettingThenSystemdThenRootOrXdg) {
  const char* sd = getenv("STATE_DIRECTORY");
  std::string saved = sd ? sd : "";
  EXPECT_EQ(StatePath("/srv/x.db"), "/srv/x.db");
  setenv("STATE_DIRECTORY", "/var/lib/one:/var/lib/two", 1);
  EXPECT_EQ(StatePath(""), "/var/lib/one/state.db");
  EXPECT_EQ(StatePath("rel.db"), "rel.db");
  unsetenv("STATE_DIRECTORY");
  if (geteuid() == 0) {
    EXPECT_EQ(StatePath(""), "/var/lib/tulvek/state.db");
  } else {
    setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(StatePath(""), "/x/state/tulvek/state.db");
  }
  if (sd) setenv("STATE_DIRECTORY", saved.c_str(), 1);
}

StateRecord Rec(const std::string& name, int64_t size, int64_t mtime,
                uint64_t ino, Hash128 content = {}) {
  StateRecord r;
  r.name = name;
  r.stamp = {size, mtime, ino};
  r.content = content;
  r.settings = HashText("settings");
  return r;
}

// Known again under its name, an archive keeps when it was first recorded
// while its size and inode stay, and its hash while its whole stamp stays.
TEST(State, RecordedAgain) {
  TempDir d;
  const std::string db = d / "sub/dir/state.db";  // directories made too
  const Hash128 h = HashText("bytes");
  ASSERT_TRUE(OpenState(db, "/area/one"));
  QueueState(Rec("A.ZIP", 10, 100, 1, h), true);
  QueueState(Rec("B.ZIP", 10, 100, 2, h), true);
  QueueState(Rec("C.ZIP", 10, 100, 3, h), true);
  QueueState(Rec("D.ZIP", 20, 100, 4), false);
  CommitState();
  CloseState();

  ASSERT_TRUE(OpenState(db, "/area/one"));
  const StateRecord a0 = *StateOf("A.ZIP");
  EXPECT_TRUE(a0.content == h);
  EXPECT_NE(a0.written_ns, 0);
  EXPECT_EQ(StateOf("D.ZIP")->written_ns, 0);
  EXPECT_EQ(StateOf("a.zip"), nullptr);
  const int64_t b_first = StateOf("B.ZIP")->first_seen;
  const int64_t c_first = StateOf("C.ZIP")->first_seen;
  QueueState(Rec("A.ZIP", 10, 100, 1), true);  // the same stamp
  QueueState(Rec("B.ZIP", 10, 200, 2), true);  // touched
  QueueState(Rec("C.ZIP", 10, 100, 9), true);  // another file
  QueueHash("/area/one", "D.ZIP", {20, 100, 4}, h);
  CommitState();
  CloseState();

  ASSERT_TRUE(OpenState(db, "/area/two"));
  EXPECT_EQ(StateOf("A.ZIP"), nullptr);  // of the other area
  int seen = 0;
  for (const StateRecord& r : StateOfSize(10)) {
    ++seen;
    EXPECT_EQ(r.area, "/area/one");
    if (r.name == "A.ZIP") {
      EXPECT_EQ(r.first_seen, a0.first_seen);
      EXPECT_TRUE(r.content == h);
    } else if (r.name == "B.ZIP") {
      EXPECT_EQ(r.first_seen, b_first);
      EXPECT_FALSE(r.content.taken);
    } else {
      EXPECT_GT(r.first_seen, c_first);
      EXPECT_FALSE(r.content.taken);
    }
  }
  EXPECT_EQ(seen, 3);
  std::vector<StateRecord> d20 = StateOfSize(20);
  ASSERT_EQ(d20.size(), 1u);
  EXPECT_TRUE(d20[0].content == h);
  CloseState();
}

// A database another program holds locked when a checkpoint writes: one
// note, and the state is not used from then on.
TEST(State, LockedAtACheckpoint) {
  TempDir d;
  const std::string db = d / "state.db";
  setenv("TULVEK_TEST_STATE_BUSY_MS", "0", 1);
  ASSERT_TRUE(OpenState(db, "/area"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  QueueState(Rec("A.ZIP", 10, 100, 1), true);
  testing::internal::CaptureStderr();
  CommitState();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tulvek: " + db +
                     ": locked by another program; the run goes on without "
                     "its state\n");
  EXPECT_FALSE(StateInUse());
  EXPECT_TRUE(StateOfSize(10).empty());
  sqlite3_close_v2(other);
  unsetenv("TULVEK_TEST_STATE_BUSY_MS");
}

}  // namespace
}  // namespace dos
