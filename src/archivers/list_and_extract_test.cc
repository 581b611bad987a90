// The built archivers listing and extracting real archives: the fixtures
// made by the DOS programs and archives made here with Debian's zip, arj and
// arc, each listing read back by Tulvek's rule for its totals.

#include <gtest/gtest.h>

#include <cstring>

#include "archiver_made_test.h"
#include "listing.h"
#include "support/test_util.h"
#include "support/totals_reading.h"

namespace {

using namespace testutil;
using archtest::archiver_made;
using archtest::LsarPacked;

// Runs the built archivers on fixtures and on freshly made archives, and checks what they print
// and what they write. A listing goes to CheckListing, which splits it into lines, reads the
// totals from the last one and compares them with an Expect; the ratio is compared as text, built
// here in the layout of the rule. The archiver_made tests make their archives in src_, take the
// expected ratio from the packed size LsarPacked gives, and extract into cwd_, where the file is
// compared with its source.
std::string RatioAs(int rule, int r) {
  std::string d = std::to_string(r), pad = r < 10 ? " " : "";
  switch (rule) {
    case 1:
      return pad + d + "%";
    case 2:  // LHA: r in tenths
      // 613 gives "61.3%" and 85 gives " 8.5%", so both have the same width.
      return (r < 100 ? " " : "") + std::to_string(r / 10) + "." +
             std::to_string(r % 10) + "%";
    case 3:
      return " " + pad + d + "%";
    default:
      return pad + d + "% ";
  }
}

// What a listing must show. `ratio` is in the unit of `rule`: tenths of a percent for rule 2,
// whole percents for the others, so the same archive is 613 under LHA and 61 under PKUNZIP.
// `names` may leave members out, since `count` alone settles the number of lines.
struct Expect {
  int rule;
  std::size_t count;
  uint64_t length;
  int ratio;
  std::vector<std::string> names;
};

// A listing: exit 0, CR LF lines, each name on a line of its own, and the
// totals read back by Tulvek's rule.
void CheckListing(const Result& r, const Expect& e) {
  // A failed ASSERT leaves this helper alone; the calling test goes on with its next step.
  ASSERT_EQ(r.code, 0) << r.err;
  bool crlf = false;
  std::vector<std::string> lines = DosLines(r.out, crlf);
  EXPECT_TRUE(crlf) << r.out;
  // One line a member, plus four for headings, rules and totals, whichever program printed the
  // listing.
  ASSERT_EQ(lines.size(), e.count + 4) << r.out;
  for (const std::string& n : e.names) {
    // Counts lines that contain the name anywhere, case and all. A name that is part of another
    // member's name would count twice, so expected names must not overlap.
    int hits = 0;
    for (const std::string& l : lines) hits += l.find(n) != std::string::npos;
    EXPECT_EQ(hits, 1) << n << "\n" << r.out;
  }
  Totals t = ReadTotals(lines.back());
  EXPECT_EQ(t.rule, e.rule) << lines.back();
  EXPECT_EQ(Trim(t.count), std::to_string(e.count)) << lines.back();
  EXPECT_EQ(Trim(t.length), std::to_string(e.length)) << lines.back();
  EXPECT_EQ(t.ratio, RatioAs(e.rule, e.ratio)) << lines.back();
}

TEST(archiver_listing, FixturesFromTheDosPrograms) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH", "LHARC113.LZH", "SUBDIR.LZH", "TWO.ZOO",
                        "T.ARJ");
  // The second case asks for a fixture in lower case though its file is in upper case: the program
  // has to find it whatever the case. The programs run in the fixtures' directory, so bare names
  // are enough.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    Expect expect;
  } cases[] = {
      {"LHA.EXE", {"l", "/m-", "LHA255E.LZH"}, {2, 1, 18092, 613, {"GPL-2"}}},
      {"LHA.EXE", {"l", "/m-", "lha255e.lzh"}, {2, 1, 18092, 613, {"GPL-2"}}},
      {"LHA.EXE", {"l", "/m-", "LHARC113.LZH"}, {2, 1, 18092, 585, {"GPL-2"}}},
      {"LHA.EXE",
       {"l", "/m-", "SUBDIR.LZH"},
       {2, 1, 12, 0, {"SUBDIR/SUBDIR2/HELLO.TXT"}}},
      {"ZOO.EXE", {"l", "TWO.ZOO"}, {4, 2, 4, 0, {"t.txt", "t2.txt"}}},
      {"ARJ.EXE", {"l", "-y", "T.ARJ"}, {3, 1, 2, 0, {"t/t.txt"}}},
      // The content tells the format, the name the layout.
      {"PKUNZIP.EXE", {"-vb", "LHA255E.LZH"}, {1, 1, 18092, 61, {"GPL-2"}}},
      {"ARC.EXE", {"l", "TWO.ZOO"}, {4, 2, 4, 0, {"t.txt", "t2.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args.back());
    std::vector<std::string> argv = {Prog(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CheckListing(RunIn(FixturesDir(), argv), c.expect);
  }
}

TEST_F(archiver_made, ZipListsAndExtracts) {
  // With -D zip stores no directory entries; one for sub/ would add a line and break the count of
  // 3.
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "-D", "MADE.ZIP",
                                 "FILE_ID.DIZ", "BIG.TXT", "sub/NOTE.TXT"}));
  int ratio = arc::SavedPercent(Total3(), LsarPacked(Made("MADE.ZIP")));
  // Makes sure that the archive really is compressed, so that a listing showing a ratio of 0
  // cannot pass.
  ASSERT_GT(ratio, 50);
  CheckListing(
      RunIn(src_.path(), {Prog("PKUNZIP.EXE"), "-vb", "MADE.ZIP"}),
      {1, 3, Total3(), ratio, {"FILE_ID.DIZ", "BIG.TXT", "sub/NOTE.TXT"}});
  // A ZIP called .ARJ is still a ZIP.
  std::filesystem::copy_file(Made("MADE.ZIP"), Made("ZIPPED.ARJ"));
  CheckListing(RunIn(src_.path(), {Prog("ARJ.EXE"), "l", "-y", "ZIPPED.ARJ"}),
               {3, 3, Total3(), ratio, {"FILE_ID.DIZ"}});

  struct {
    const char* member;
    std::string content;
  } cases[] = {{"FILE_ID.DIZ", diz_}, {"big.txt", big_}, {"NOTE.TXT", note_}};
  // Members are asked for without their path and in either case: "big.txt" must find BIG.TXT and
  // NOTE.TXT must find sub/NOTE.TXT. The file is then looked for under the name as it was asked
  // for, directly in cwd_.
  for (const auto& c : cases) {
    Result r = RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o",
                                   DosPath("MADE.ZIP"), c.member});
    ASSERT_EQ(r.code, 0) << c.member << ": " << r.err;
    EXPECT_EQ(ReadFile(cwd_ / c.member), c.content) << c.member;
  }
  // Overwriting a regular file is fine.
  WriteFile(cwd_ / "FILE_ID.DIZ", std::string(5000, 'x'));
  ASSERT_EQ(RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o", DosPath("MADE.ZIP"),
                                "FILE_ID.DIZ"})
                .code,
            0);
  // The comparison covers the whole file, so bytes left over from the old content would show too.
  EXPECT_EQ(ReadFile(cwd_ / "FILE_ID.DIZ"), diz_);
}

// The archive's first 64 KiB and 22 bytes are read at once: a ZIP within
// them is read from that alone, a larger one from it and at positions. Each
// lists whole and gives back its description, wherever it lies: before or
// after a member larger than the head, in an archive whose directory alone
// is larger than the head, or in an ARC past the head.
TEST_F(archiver_made, ArchivesWithinAndPastTheirHead) {
  const std::size_t head = (std::size_t{64} << 10) + 22;
  WriteFile(Made("NOISE.BIN"), Noise(head, 7));
  // 400 bytes short of the head, which leaves room for the zip headers and the description.
  WriteFile(Made("SMALL.BIN"), Noise(head - 400, 8));
  std::vector<std::string> many = {"/usr/bin/zip", "-q", "-0", "MANY.ZIP"};
  // The names make the directory large: an entry takes 46 bytes plus a name of at least 66, so
  // 1200 of them come to over 134,000 bytes against a head of 65,558. The description goes in
  // last, as member 1201.
  for (int i = 0; i < 1200; ++i) {
    std::string name = "M" + std::to_string(i) + std::string(60, 'x') + ".TXT";
    WriteFile(Made(name), "x");
    many.push_back(name);
  }
  many.push_back("FILE_ID.DIZ");
  struct Case {
    const char* archive;
    std::vector<std::string> make;
    std::size_t members;
  } cases[] = {
      {"WITHIN.ZIP",
       {"/usr/bin/zip", "-q", "-0", "WITHIN.ZIP", "SMALL.BIN", "FILE_ID.DIZ"},
       2},
      {"FIRST.ZIP",
       {"/usr/bin/zip", "-q", "-0", "FIRST.ZIP", "FILE_ID.DIZ", "NOISE.BIN"},
       2},
      {"LAST.ZIP",
       {"/usr/bin/zip", "-q", "-0", "LAST.ZIP", "NOISE.BIN", "FILE_ID.DIZ"},
       2},
      {"MANY.ZIP", many, 1201},
      {"PAST.ARC",
       {"/usr/bin/arc", "a", "PAST.ARC", "NOISE.BIN", "FILE_ID.DIZ"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::string ext = std::string(c.archive).substr(std::strlen(c.archive) - 3);
    ASSERT_TRUE(Tool(src_.path(), c.make));
    std::uintmax_t size = std::filesystem::file_size(Made(c.archive));
    // Compares two truth values: WITHIN.ZIP must fit in the head and the other archives must not.
    // If a change in sizes moved an archive across that limit, its case would no longer test the
    // path it is meant for.
    EXPECT_EQ(size <= head, std::string(c.archive) == "WITHIN.ZIP") << size;
    std::string prog = ext == "ZIP" ? "PKUNZIP.EXE" : "ARC.EXE";
    std::vector<std::string> list = {Prog(prog), ext == "ZIP" ? "-vb" : "l",
                                     c.archive};
    Result listed = RunIn(src_.path(), list);
    ASSERT_EQ(listed.code, 0) << listed.err;
    bool crlf;
    EXPECT_EQ(DosLines(listed.out, crlf).size(), c.members + 4);
    std::vector<std::string> get = {Prog(prog), ext == "ZIP" ? "-o" : "e",
                                    DosPath(c.archive), "FILE_ID.DIZ"};
    Result r = RunIn(cwd_.path(), get);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(cwd_ / "FILE_ID.DIZ"), diz_);
    // Without this the next case could pass on the copy this one left behind.
    std::filesystem::remove(cwd_ / "FILE_ID.DIZ");
  }
}

TEST_F(archiver_made, ArjListsAndExtracts) {
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/arj", "a", "-y", "MADE.ARJ",
                                 "FILE_ID.DIZ", "BIG.TXT", "sub/NOTE.TXT"}));
  int ratio = arc::SavedPercent(Total3(), LsarPacked(Made("MADE.ARJ")));
  ASSERT_GT(ratio, 50);
  CheckListing(
      RunIn(src_.path(), {Prog("ARJ.EXE"), "l", "-y", "MADE.ARJ"}),
      {3, 3, Total3(), ratio, {"FILE_ID.DIZ", "BIG.TXT", "sub/NOTE.TXT"}});
  // The second member is stored as sub/NOTE.TXT, but "e" has to write it without its directory.
  for (const char* m : {"FILE_ID.DIZ", "NOTE.TXT"}) {
    Result r = RunIn(cwd_.path(),
                     {Prog("ARJ.EXE"), "e", "-y", DosPath("MADE.ARJ"), m});
    ASSERT_EQ(r.code, 0) << m << ": " << r.err;
  }
  EXPECT_EQ(ReadFile(cwd_ / "FILE_ID.DIZ"), diz_);
  EXPECT_EQ(ReadFile(cwd_ / "NOTE.TXT"), note_);
}

TEST_F(archiver_made, ArcListsAndExtracts) {
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/arc", "a", "MADE.ARC", "FILE_ID.DIZ",
                                 "BIG.TXT"}));
  // Two members here, so Total3 does not apply.
  uint64_t total = diz_.size() + big_.size();
  int ratio = arc::SavedPercent(total, LsarPacked(Made("MADE.ARC")));
  ASSERT_GT(ratio, 50);
  CheckListing(RunIn(src_.path(), {Prog("ARC.EXE"), "l", "MADE.ARC"}),
               {4, 2, total, ratio, {"FILE_ID.DIZ", "BIG.TXT"}});
  Result r = RunIn(cwd_.path(),
                   {Prog("ARC.EXE"), "e", DosPath("MADE.ARC"), "BIG.TXT"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(cwd_ / "BIG.TXT"), big_);
}

// A ZIP method libzip does not decode goes to unar. Deflate64 reads a
// deflate stream without long matches the same way, so a deflated member
// relabelled as method 9 must come out unchanged.
TEST_F(archiver_made, ZipMethodLibzipLacksGoesToUnar) {
  // Short matches only: deflate64 gives length code 285 another meaning.
  std::string text;
  // 10007 is prime, so the 300 numbers all differ (0, 7919, 5831, ...) and no whole line repeats.
  // Matches end within the next number, far below the 258 bytes that code 285 stands for in
  // deflate.
  for (int i = 0; i < 300; ++i)
    text += "Entry " + std::to_string(i * 7919 % 10007) + " of the list\n";
  WriteFile(src_ / "LIST.TXT", text);
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "D64.ZIP", "LIST.TXT"}));
  std::string z = ReadFile(Made("D64.ZIP"));
  int relabelled = 0;
  for (std::size_t at = 0; (at = z.find("PK", at)) != std::string::npos;
       at += 2) {
    // The method is at offset 8 of a member's local header and at offset 10 of its directory
    // entry. Both are changed, so that the two still agree.
    if (z.compare(at, 4, "PK\x03\x04") == 0 && z[at + 8] == 8)
      z[at + 8] = 9, ++relabelled;
    if (z.compare(at, 4, "PK\x01\x02") == 0 && z[at + 10] == 8)
      z[at + 10] = 9, ++relabelled;
  }
  // One local header and one directory entry. More would mean that compressed data happened to
  // look like a header and was altered.
  ASSERT_EQ(relabelled, 2);
  WriteFile(Made("D64.ZIP"), z);
  // "Defl64" is no member: passed as a name, it checks that the listing shows the new method.
  CheckListing(RunIn(src_.path(), {Prog("PKUNZIP.EXE"), "-vb", "D64.ZIP"}),
               {1,
                1,
                text.size(),
                arc::SavedPercent(text.size(), LsarPacked(Made("D64.ZIP"))),
                {"Defl64", "LIST.TXT"}});
  Result r = RunIn(cwd_.path(),
                   {Prog("PKUNZIP.EXE"), "-o", DosPath("D64.ZIP"), "LIST.TXT"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(cwd_ / "LIST.TXT"), text);
}

TEST(archiver_extract, FixtureMembers) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH", "LHARC113.LZH", "SUBDIR.LZH", "TWO.ZOO",
                        "T.ARJ");
  // `head` is what the member starts with; where it is empty, as for T.ARJ, the size alone is
  // checked.
  struct Case {
    std::string archive, program, verb, member;
    std::size_t size;
    std::string head;
  } cases[] = {
      {"LHA255E.LZH", "LHA.EXE", "e", "GPL-2", 18092,
       std::string(20, ' ') + "GNU GENERAL PUBLIC LICENSE"},
      {"LHARC113.LZH", "LHA.EXE", "e", "gpl-2", 18092,
       std::string(20, ' ') + "GNU GENERAL PUBLIC LICENSE"},
      {"SUBDIR.LZH", "LHA.EXE", "e", "HELLO.TXT", 12, "hello world\n"},
      {"TWO.ZOO", "ZOO.EXE", "eO", "T2.TXT", 2, "42"},
      {"T.ARJ", "ARJ.EXE", "e", "t.txt", 2, ""},
  };
  std::string lh5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // A new directory for each case, so that the check of its contents sees this run's files
    // alone.
    TempDir cwd;
    std::vector<std::string> argv = {Prog(c.program), c.verb};
    if (c.program == "LHA.EXE") argv.push_back("/m-");
    if (c.program == "ARJ.EXE") argv.push_back("-y");
    argv.push_back(FixturePath(c.archive));
    argv.push_back(c.member);
    Result r = RunIn(cwd.path(), argv);
    ASSERT_EQ(r.code, 0) << r.err;
    // Exactly one entry, spelled as asked: T2.TXT for the stored t2.txt, and HELLO.TXT with no
    // SUBDIR above it.
    ASSERT_EQ(ListDir(cwd.path()), std::vector<std::string>{c.member});
    std::string got = ReadFile(cwd / c.member);
    EXPECT_EQ(got.size(), c.size);
    EXPECT_EQ(got.substr(0, c.head.size()), c.head);
    // Relies on the order of the cases: LHA255E.LZH has to fill `lh5` before LHARC113.LZH, told
    // apart by its lower-case member name, is compared with it.
    if (c.member == "GPL-2") lh5 = got;
    if (c.member == "gpl-2") {
      EXPECT_EQ(got, lh5);  // -lh1- and -lh5- agree
    }
  }
}

}  // namespace
