#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "TULVEK/listarea_test.h"
#include "TULVEK/tulvek.h"
#include "support/harness.h"
#include "support/screens.h"

namespace {

// The area's fixture and the harness's file helpers.
using namespace listtest;

class listimage : public ListArea {};

TEST_F(listimage, RewrittenListEndsEveryLineAndDropsOnlyCtrlZ) {
  struct Case {
    std::string old, rebuilt;
  } cases[] = {
      {"A.ZIP        a\r\nB.ZIP        b",
       "A.ZIP        a\r\nB.ZIP        b\r\n"},
      {"A.ZIP        a\r\n\x1a"
       "B.ZIP        b\r\n",
       "A.ZIP        a\r\nB.ZIP        b\r\n"},
      {"A.ZIP        a\x1a\r\nrest", "A.ZIP        a\r\nrest\r\n"},
      {"A.ZIP  lone\nLF\r\n", "A.ZIP  lone\r\nLF\r\n"},
      {"A.ZIP  x\rB.ZIP  y\n\x1a\x1a", "A.ZIP  x\r\nB.ZIP  y\r\n"},
      {"A.ZIP  " + std::string(400, 'd') + "\x7f\x01\xff\n",
       "A.ZIP  " + std::string(400, 'd') + "\x7f\x01\xff\r\n"},
  };
  for (const auto& c : cases) {
    List(c.old);
    Add("N.ZIP", "");
    EXPECT_EQ(List(),
              c.rebuilt + N("N.ZIP") + " File imported by TULVEK v0.9\r\n");
  }
}

TEST_F(listimage, ListKeepsItsModeAndALinkItsTarget) {
  mkdir((dir_ / "real").c_str(), 0777);
  WriteFile(dir_ / "real/list.txt", "A.ZIP        a\r\n");
  chmod((dir_ / "real/list.txt").c_str(), 0640);
  ASSERT_EQ(symlink("real/list.txt", (dir_ / "FILES.BBS").c_str()), 0);
  Diz("b\r\n");
  Add("B.ZIP");
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "FILES.BBS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat((dir_ / "real/list.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(dir_ / "real/list.txt"),
            "A.ZIP        a\r\n" + N("B.ZIP") + "b\r\n" + C + "\r\n");
  std::vector<std::string> left;
  for (const char* d : {"", "real/"}) {
    for (const char* n : {"FBBS.$$$", "FBBS.$$2"})
      if (Exists(dir_ / (std::string(d) + n))) left.push_back(n);
  }
  EXPECT_TRUE(left.empty());
}

TEST_F(listimage, ListNameCaseInsensitive) {
  WriteFile(dir_ / "files.bbs", "A.ZIP        a\r\n");
  Add("B.ZIP", "");
  EXPECT_FALSE(Exists(dir_ / "FILES.BBS"));
  EXPECT_EQ(
      ReadFile(dir_ / "files.bbs"),
      "A.ZIP        a\r\n" + N("B.ZIP") + " File imported by TULVEK v0.9\r\n");
}

// Entries applied to the list in memory and written once give the bytes
// that writing the list after every entry gives: in place, at the top, with
// counters, with a narrow name field, on a list read with its line rules,
// and on a list long enough that the name counts come into use; an entry
// put first and replaced again, and one written again as it stands.
TEST_F(listimage, EntriesHeldInMemoryGiveTheListWrittenAfterEach) {
  std::string big;
  for (int i = 0; i < 3000; ++i) {
    char line[80];
    std::snprintf(line, sizeof line,
                  "G%05d.ZIP    [%d] an entry of the list\r\n  more\r\n", i,
                  i % 40);
    big += line;
  }
  const std::string old =
      "HEADER LINE\n" + big.substr(0, big.size() / 2) +
      "A.ZIP        [12] old a\r\n              more a\r\n\x1a"
      "DOC.ZIP      [3] doc\r\nB.ZIP        [7] old b\rB.ZIP  twice\r\n" +
      big.substr(big.size() / 2) + "LAST.ZIP     no line end";
  // Archive, description file ("" for none), description.
  const std::vector<std::array<const char*, 3>> entries = {
      {"NEW1.ZIP", "FILE_ID.DIZ", "First new\r\nsecond line here\r\n"},
      {"A.ZIP", "FILE_ID.DIZ", "A anew\r\n"},
      {"B.ZIP", "", ""},
      {"G00017.ZIP", "FILE_ID.DIZ", "seventeen\r\n"},
      {"DOC", "FILE_ID.DIZ", "doc without extension\r\n"},
      {"B.ZIP", "FILE_ID.DIZ", "B anew\r\nwith more lines\r\n"},
      {"NEW2.ZIP", "", ""},
      {"G02999.ZIP", "FILE_ID.DIZ", "the last of them\r\n"},
      {"NEW1.ZIP", "FILE_ID.DIZ", "First new, replaced\r\n"},
      {"LAST.ZIP", "FILE_ID.DIZ", "last\r\n"},
      {"GONE.ZIP", "MISSING.DIZ", ""},
      {"A.ZIP", "FILE_ID.DIZ", "A anew\r\n"},
  };
  struct Setting {
    const char* what;
    std::function<void()> set;
    std::string lead = "";  // lines before the list's first
  } settings[] = {
      {"defaults", [] {}},
      {"AddToTop", [] { DizCFG::AddToTop = true; }},
      // NEW1.ZIP's entry, first put first, ends the entries put first when
      // it is replaced: it goes on into the list's leading indented lines.
      {"AddToTop on indented first lines", [] { DizCFG::AddToTop = true; },
       "   indented\r\n\tfirst lines\r\n"},
      {"Onlynewer", [] { DizCFG::Onlynewer = true; }},
      {"counters and statistics",
       [] {
         DizCFG::DLCstring = "[00]";
         DizCFG::AddArcInfo = true;
       }},
      {"a narrow name field", [] { DizCFG::FirstCol = 5; }},
  };
  for (const auto& st : settings) {
    SCOPED_TRACE(st.what);
    std::string want, got;
    for (bool each : {true, false}) {
      Defaults();
      DizCFG::Fbbspath = dir_.path() + "/";
      DizCFG::Workpath = dir_.path() + "/";
      st.set();
      List(st.lead + old);
      for (const auto& e : entries) {
        if (std::string(e[1]) == "FILE_ID.DIZ") Diz(e[2]);
        Tulvek::NewFileDesc(e[0], e[1]);
        if (each) Tulvek::ForgetList();
      }
      Tulvek::ForgetList();
      (each ? want : got) = List();
    }
    EXPECT_EQ(got, want);
    EXPECT_NE(want, old);
  }
}

// Many entries put first in one run, some of them twice: the archive
// handled last comes first, each entry once, and the list read comes
// after them all, its lines as they were.
TEST_F(listimage, ManyEntriesPutFirstInOneRun) {
  DizCFG::AddToTop = true;
  const std::string old = "; header\r\nOLD.ZIP      old\r\n   more\r\n";
  List(old);
  std::vector<std::string> entry(3000);
  auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "X%04d.ZIP", i);
    return std::string(n);
  };
  for (int i = 0; i < 3000; ++i) {
    Tulvek::NewFileDesc(name(i), "");
    entry[std::size_t(i)] = N(name(i)) + " File imported by TULVEK v0.9\r\n";
  }
  // Every 60th again, with a description, in another order.
  std::vector<int> again;
  for (int i = 2940; i >= 0; i -= 60) again.push_back(i);
  for (int i : again) {
    Diz("again " + std::to_string(i) + "\r\n");
    Tulvek::NewFileDesc(name(i), "FILE_ID.DIZ");
    entry[std::size_t(i)] =
        N(name(i)) + "again " + std::to_string(i) + "\r\n" + C + "\r\n";
  }
  std::string want;
  for (auto it = again.rbegin(); it != again.rend(); ++it)
    want += entry[std::size_t(*it)];
  for (int i = 2999; i >= 0; --i)
    if (i % 60 != 0) want += entry[std::size_t(i)];
  Tulvek::ForgetList();
  EXPECT_EQ(List(), want + old);
}

const std::regex kFerror(testsupport::kErrorExit);

TEST_F(listimage, GuardedFilesFailWithTheErrorExit) {
  // A read-only list counts as missing and cannot be created.
  List("A.ZIP        a\r\n");
  chmod((dir_ / "FILES.BBS").c_str(), 0444);
  Diz("x\r\n");
  auto r = InChild([] { Tulvek::NewFileDesc("B.ZIP", "FILE_ID.DIZ"); });
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_TRUE(std::regex_match(r.out, kFerror)) << r.out;
  EXPECT_EQ(List(), "A.ZIP        a\r\n");
  // The before file cannot be made: the list's directory is missing.
  DizCFG::Fbbspath = dir_.path() + "/none/";
  r = InChild([] { Tulvek::NewFileDesc("B.ZIP", ""); });
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(std::regex_match(r.out, kFerror)) << r.out;
}

}  // namespace
