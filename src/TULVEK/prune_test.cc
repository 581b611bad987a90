/*
 * Checks pruning from the bottom up: first the shape of a single word, then the lookup of area
 * names in a list line, the half rule, and last the removal of whole entries from a list in
 * memory. The first three tests call functions that depend only on their arguments. The removal
 * tests fill buffers, pass a predicate to RemoveEntries and compare the returned name lines with
 * the text left behind. PruneGone itself is not run here, so no directory is searched.
 */
#include "TULVEK/prune.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DIZCFG/settings_snapshot.h"
#include "TULVEK/entrytext.h"

namespace Tulvek {
namespace {

TEST(prune, OnlyNamesWithAnExtensionAreEntriesToPrune) {
  struct Row {
    const char* word;
    bool prunable;
  } rows[] = {
      {"FOO.ZIP", true},    {"a.b", true},       {"12345678.ZIP", true},
      {"X.7Z", true},       {"PART.R01", true},  {"foo.zip", true},
      {"FOO$#.A~1", true},  {"v1.0", false},     {"Welcome.", false},
      {"README", false},    {".ZIP", false},     {"123456789.ZIP", false},
      {"FOO.ZIPS", false},  {"FILE.001", false}, {"A.B.C", false},
      {"FOO..ZIP", false},  {"FOO.Z*P", false},  {"--FOO.ZIP", true},
      {"[FOO].ZIP", false}, {"", false},         {"===========", false},
  };
  // The first dot splits the word, so "A.B.C" has the extension "B.C", short enough but refused
  // for its dot, while "FOO..ZIP" fails because ".ZIP" counts four characters.
  for (const Row& r : rows)
    EXPECT_EQ(PrunableWord(r.word), r.prunable) << r.word;
  EXPECT_EQ(FirstWord("FOO.ZIP\tThe tool"), "FOO.ZIP");
  EXPECT_EQ(FirstWord("FOO.ZIP [12] x"), "FOO.ZIP");
  EXPECT_EQ(FirstWord("Welcome."), "Welcome.");
}

TEST(prune, AreaNamesFindLinesAsTheOldEntryLookupDoes) {
  AreaNames names;
  for (const char* n : {"foo.zip", "BAR.ARJ", "LONGNAME.ZIP", "A.B"})
    AddName(names, n);
  struct Row {
    const char* line;
    unsigned first_col;
    bool found;
  } rows[] = {
      {"FOO.ZIP       A tool", 14, true},  // any letter case
      {"Foo.Zip", 14, true},
      {"FOO.ZIPX      other", 14, false},  // the name goes on
      {"FOO.ZI        other", 14, false},
      {"bar.arj[12] counted", 14, true},
      {"A.BC          other", 14, false},
      // A name that fills the name field finds whatever follows it.
      {"LONGNAME.ZIPX", 13, true},
      {"LONGNAME.ZIPX", 14, false},
      {"BAZ.ZIP       gone", 14, false},
  };
  // The lengths tried are 7, 12 and 3. "A.BC" shows why the set lookup alone is not enough: its
  // first three characters are a known name, and only NameMatches refuses the line.
  for (const Row& r : rows)
    EXPECT_EQ(FindsLine(names, r.line, r.first_col), r.found) << r.line;
}

TEST(prune, HalfRuleFromTenEntries) {
  EXPECT_TRUE(FewEnoughGone(9, 9));  // fewer than 10: any number
  EXPECT_TRUE(FewEnoughGone(5, 10));
  EXPECT_FALSE(FewEnoughGone(6, 10));
  EXPECT_FALSE(FewEnoughGone(10, 10));
  // The comparison doubles the count instead of halving the entries, so odd totals need no
  // rounding: 100 <= 101 passes, 102 does not.
  EXPECT_TRUE(FewEnoughGone(50, 101));
  EXPECT_FALSE(FewEnoughGone(51, 101));
}

class RemoveEntriesTest : public testing::Test {
 protected:
  // The settings are globals that a test here changes; without the restore they would leak into
  // later tests.
  void TearDown() override { saved_.Restore(); }
  static void Put(ListBuf& b, const std::string& text) {
    b.clear();
    b.Append(text);
  }
  static std::string Text(const ListBuf& b) {
    return std::string(b.Front()) + std::string(b.Back());
  }
  DizCFG::SettingsSnapshot saved_;
};

// An entry goes with its continuation lines and nothing else: headers,
// empty lines and the next entry stay, and the name index stays true.
TEST_F(RemoveEntriesTest, EntryGoesWithItsExtent) {
  ListBuf buf;
  NameIndex names;
  TopRun top;
  Put(buf,
      "=== Utilities ===\r\n"
      "OLD.ZIP       An old tool\r\n"
      "              second line\r\n"
      "\t\ttabbed line\r\n"
      "\r\n"
      "KEEP.ZIP      Kept\r\n"
      "GONE.ARJ      Gone too\r\n"
      "              its line\r\n"
      " Footer with a blank\r\n"
      "LAST.ZIP      Last\r\n");
  ASSERT_TRUE(names.Build(buf));
  std::vector<std::string> seen;
  auto out = RemoveEntries(buf, names, top, [&](std::string_view line) {
    seen.emplace_back(line);
    std::string_view w = FirstWord(line);
    return w == "OLD.ZIP" || w == "GONE.ARJ";
  });
  EXPECT_EQ(out, (std::vector<std::string>{"OLD.ZIP       An old tool",
                                           "GONE.ARJ      Gone too"}));
  // The predicate is offered the heading too, so it must refuse such text itself. Continuation
  // lines, the empty line and the indented footer, which goes with GONE.ARJ, are not offered.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "=== Utilities ===", "OLD.ZIP       An old tool",
                      "KEEP.ZIP      Kept", "GONE.ARJ      Gone too",
                      "LAST.ZIP      Last"}));
  EXPECT_EQ(Text(buf),
            "=== Utilities ===\r\n"
            "\r\n"
            "KEEP.ZIP      Kept\r\n"
            "LAST.ZIP      Last\r\n");
  // 19 bytes of heading, 2 of empty line and 20 of KEEP.ZIP put LAST.ZIP at 41.
  EXPECT_EQ(FindLine(buf, names, "LAST.ZIP"), 41u);
  EXPECT_EQ(FindLine(buf, names, "KEEP.ZIP"), 21u);
  EXPECT_EQ(FindLine(buf, names, "OLD.ZIP"), std::string_view::npos);
}

// With the wrap character in column 1, a line that begins with it continues
// the entry; an entry put first continues into the rest's first lines.
TEST_F(RemoveEntriesTest, WrapColumnOneAndTheTopRun) {
  DizCFG::NextCols = 1;
  DizCFG::PreDesc = "|";
  ListBuf buf;
  NameIndex names;
  TopRun top;
  Put(top.buf, "NEW.ZIP       New\r\nTOP.ZIP       Top\r\n");
  Put(buf, "|continued from the top\r\nA.ZIP         A\r\n|its line\r\n");
  auto out = RemoveEntries(buf, names, top, [](std::string_view line) {
    return FirstWord(line) == "TOP.ZIP" || FirstWord(line) == "A.ZIP";
  });
  // Entries are counted, not lines: four lines go, among them the first of buf, which continues
  // TOP.ZIP.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(Text(top.buf), "NEW.ZIP       New\r\n");
  EXPECT_EQ(Text(buf), "");
}

}  // namespace
}  // namespace Tulvek
