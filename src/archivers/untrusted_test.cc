// What the built archivers do with archives and requests they cannot trust:
// links, names with a way out, damaged archives are refused with one line
// and nothing written; a member that decodes without end stops at the
// member limit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "archiver_made_test.h"
#include "engine.h"
#include "support/test_util.h"

namespace {

using namespace testutil;
using archtest::archiver_made;

// Each of these fails with one line on standard error and writes nothing.
void ExpectRefused(const std::string& cwd,
                   const std::vector<std::string>& argv) {
  // The whole of `cwd` is listed afterwards, so it must be empty before the call; that is why the
  // archives are made in `src_` and not here.
  Result r = RunIn(cwd, argv);
  EXPECT_NE(r.code, 0) << argv.back();
  EXPECT_FALSE(r.err.empty()) << argv.back();
  // Counting newlines asks for exactly one complete line: a message without its line end fails,
  // and so does one with a child tool's own complaint added.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // An exit code of 128 or more is taken as a death by signal, which would otherwise pass as a
  // refusal because it is not 0 either.
  EXPECT_EQ(r.code < 128, true) << "crashed: " << r.code;
  EXPECT_EQ(ListDir(cwd), std::vector<std::string>{}) << argv.back();
}

// A link stored as a member must be refused, not recreated and not followed. Two formats are
// tried, since ZIP and 7z record a link differently.
TEST_F(archiver_made, SymlinkMemberRefused) {
  WriteFile(src_ / "outside/secret", "not for the listing\n");
  std::filesystem::create_directories(src_ / "link");
  // The target is relative to `src_/link`, so it resolves to the file written above.
  ASSERT_EQ(::symlink("../outside/secret", (src_ / "link/FILE_ID.DIZ").c_str()),
            0);
  // With -y zip stores the link itself; without it zip would pack the contents of the target and
  // the member would be an ordinary file.
  ASSERT_TRUE(Tool(src_ / "link",
                   {"/usr/bin/zip", "-q", "-y", "../LINK.ZIP", "FILE_ID.DIZ"}));
  ExpectRefused(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o", DosPath("LINK.ZIP"),
                              "FILE_ID.DIZ"});
  // 7-Zip keeps the link as a link (-snl), libarchive tells it so.
  ASSERT_TRUE(Tool(src_ / "link", {"/usr/bin/7zz", "a", "-bd", "-snl",
                                   "../LINK.7Z", "FILE_ID.DIZ"}));
  ExpectRefused(cwd_.path(),
                {Prog("7Z.EXE"), "e", DosPath("LINK.7Z"), "FILE_ID.DIZ"});
}

// Here the link waits in the output directory, under the name the member would be written to.
// ExpectRefused does not fit, because `cwd_` is not empty before the run.
TEST_F(archiver_made, SymlinkAtTargetNameRefused) {
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/zip", "-q", "MADE.ZIP", "FILE_ID.DIZ"}));
  WriteFile(src_ / "victim", "keep me");
  // The link's name is in lower case and the request in upper case. On a host that tells case
  // apart, a program that compared names exactly would create FILE_ID.DIZ beside the link, and the
  // listing below would show two entries.
  ASSERT_EQ(
      ::symlink((src_ / "victim").c_str(), (cwd_ / "file_id.diz").c_str()), 0);
  Result r = RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o", DosPath("MADE.ZIP"),
                                 "FILE_ID.DIZ"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(ReadFile(src_ / "victim"), "keep me");
  EXPECT_EQ(ListDir(cwd_.path()), std::vector<std::string>{"file_id.diz"});
  // The listing gives names only, so it would look the same if the link had been replaced by a
  // regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(cwd_ / "file_id.diz"));
}

TEST_F(archiver_made, BadRequestsRefused) {
  SKIP_WITHOUT_FIXTURES("SUBDIR.LZH", "TWO.ZOO", "T.ARJ");
  // sub/NOTE.TXT is really in the archive, so the requests for it below are refused for their path
  // and not because the member is absent.
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "MADE.ZIP",
                                 "FILE_ID.DIZ", "sub/NOTE.TXT"}));
  WriteFile(src_ / "TEXT.ZIP", "just some text, no archive\n");
  std::string zip = DosPath("MADE.ZIP");
  std::vector<std::vector<std::string>> calls = {
      {Prog("PKUNZIP.EXE"), "-o", zip, "MISSING.TXT"},
      {Prog("PKUNZIP.EXE"), "-o", zip, "../FILE_ID.DIZ"},
      {Prog("PKUNZIP.EXE"), "-o", zip, "sub/NOTE.TXT"},
      {Prog("PKUNZIP.EXE"), "-o", zip, "sub\\NOTE.TXT"},
      {Prog("PKUNZIP.EXE"), "-o", zip, "C:NOTE.TXT"},
      {Prog("PKUNZIP.EXE"), "-o", zip, ".."},
      {Prog("PKUNZIP.EXE"), "-o", DosPath("NOSUCH.ZIP"), "FILE_ID.DIZ"},
      {Prog("PKUNZIP.EXE"), "-o", DosPath("TEXT.ZIP"), "FILE_ID.DIZ"},
      {Prog("LHA.EXE"), "e", "/m-", FixturePath("SUBDIR.LZH"),
       "SUBDIR\\SUBDIR2\\HELLO.TXT"},
      {Prog("LHA.EXE"), "e", "/m-", FixturePath("SUBDIR.LZH"), "SUBDIR2"},
      {Prog("ZOO.EXE"), "eO", FixturePath("TWO.ZOO"), "t3.txt"},
  };
  // All calls share `cwd_`, so a file left by one call also fails those after it.
  for (const auto& c : calls) ExpectRefused(cwd_.path(), c);

  // Without arj an ARJ still lists (from its headers) but does not extract.
  Result r = RunIn(cwd_.path(),
                   {Prog("ARJ.EXE"), "e", "-y", FixturePath("T.ARJ"), "t.txt"},
                   {"TULVEK_ARJ=/nonexistent/arj"});
  EXPECT_NE(r.code, 0);
  // The message must name the tool's path, which ties the failure to the missing arj and not to
  // the archive or the request.
  EXPECT_NE(r.err.find("/nonexistent/arj"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListDir(cwd_.path()), std::vector<std::string>{});
}

// Cut archives of every format, and a flipped byte in a member's data.
TEST_F(archiver_made, DamagedArchivesRefused) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH", "SUBDIR.LZH", "LHARC113.LZH", "TWO.ZOO",
                        "RAR250.RAR", "7ZIP465.7Z", "PAK100.PAK");
  // BIG.TXT is packed twice: stored with -0, where a changed byte still decodes and only the CRC
  // can tell, and deflated, for the cut.
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/zip", "-q", "-0", "S.ZIP", "BIG.TXT"}));
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "D.ZIP", "BIG.TXT"}));
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/arj", "a", "-y", "M.ARJ", "BIG.TXT"}));
  ASSERT_TRUE(Tool(src_.path(),
                   {"/usr/bin/arj", "a", "-y", "-m0", "S.ARJ", "BIG.TXT"}));
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/arc", "a", "M.ARC", "BIG.TXT"}));
  // Writes the first `keep` bytes of `from`, a full path, to a new archive `to`, a bare name; the
  // source stays whole for the other cases.
  auto cut = [&](const std::string& from, const std::string& to,
                 std::size_t keep) {
    WriteFile(Made(to), ReadFile(from).substr(0, keep));
  };
  // Changes one bit of the byte at `at`, which must lie inside the file. The length stays the
  // same, so nothing looks truncated.
  auto flip = [&](const std::string& from, const std::string& to,
                  std::size_t at) {
    std::string d = ReadFile(from);
    d[at] = char(d[at] ^ 0x20);
    WriteFile(Made(to), d);
  };
  // These sizes depend on the host's arj and arc, so the offsets for their archives are derived
  // from them, unlike the fixed ones for the fixtures.
  std::size_t arj = ReadFile(Made("M.ARJ")).size(),
              arc = ReadFile(Made("M.ARC")).size();
  cut(Made("D.ZIP"), "CUT.ZIP", ReadFile(Made("D.ZIP")).size() / 2);
  cut(FixturePath("LHA255E.LZH"), "CUT.LZH", 3000);  // in the data
  cut(FixturePath("SUBDIR.LZH"), "CUTHDR.LZH", 30);  // in the header
  cut(Made("M.ARJ"), "CUT.ARJ", arj / 2);
  cut(Made("M.ARC"), "CUT.ARC", arc / 2);
  cut(FixturePath("TWO.ZOO"), "CUT.ZOO", 150);
  // A ZIP local header has 30 fixed bytes and the name BIG.TXT takes 7. Offset 137 is thus in the
  // data even when an extra field of up to 100 bytes follows the name.
  flip(Made("S.ZIP"), "CRC.ZIP", 30 + 7 + 100);         // stored data
  flip(FixturePath("SUBDIR.LZH"), "CRC.LZH", 62);       // -lh0- data
  flip(FixturePath("LHARC113.LZH"), "CRC1.LZH", 4000);  // -lh1- data
  // The text can be searched for only because -m0 stored it unpacked. The flip turns the L into l
  // (0x4C ^ 0x20 = 0x6C).
  flip(Made("S.ARJ"), "CRC.ARJ",
       ReadFile(Made("S.ARJ")).find("Line 3"));  // stored data
  // Counted back from the end, where the packed data lies, with only a short end mark after it.
  flip(Made("M.ARC"), "CRC.ARC", arc - 100);
  flip(FixturePath("TWO.ZOO"), "CRC.ZOO", 113);
  // The opt-in types' fixtures: unar streams TESTDAT2.TXT of these two
  // whole but wrong, so the stored CRC alone tells.
  flip(FixturePath("RAR250.RAR"), "CRC.RAR", 1150);
  flip(FixturePath("PAK100.PAK"), "CRC.PAK", 1339);
  flip(FixturePath("7ZIP465.7Z"), "CRC.7Z", 5000);  // the LZMA stream
  cut(FixturePath("RAR250.RAR"), "CUT.RAR", 1200);
  cut(FixturePath("PAK100.PAK"), "CUT.PAK", 1400);
  cut(FixturePath("7ZIP465.7Z"), "CUT.7Z", 10000);
  // `lead` holds the command words that go before the archive, as each program's usage has them.
  struct Case {
    const char* program;
    std::vector<std::string> lead;
    const char *archive, *member;
  } cases[] = {
      {"PKUNZIP.EXE", {"-o"}, "CUT.ZIP", "BIG.TXT"},
      {"LHA.EXE", {"e", "/m-"}, "CUT.LZH", "GPL-2"},
      {"LHA.EXE", {"e", "/m-"}, "CUTHDR.LZH", "HELLO.TXT"},
      {"ARJ.EXE", {"e", "-y"}, "CUT.ARJ", "BIG.TXT"},
      {"ARC.EXE", {"e"}, "CUT.ARC", "BIG.TXT"},
      {"ZOO.EXE", {"eO"}, "CUT.ZOO", "t2.txt"},
      {"PKUNZIP.EXE", {"-o"}, "CRC.ZIP", "BIG.TXT"},
      {"LHA.EXE", {"e", "/m-"}, "CRC.LZH", "HELLO.TXT"},
      {"LHA.EXE", {"e", "/m-"}, "CRC1.LZH", "GPL-2"},
      {"ARJ.EXE", {"e", "-y"}, "CRC.ARJ", "BIG.TXT"},
      {"ARC.EXE", {"e"}, "CRC.ARC", "BIG.TXT"},
      {"ZOO.EXE", {"eO"}, "CRC.ZOO", "t.txt"},
      {"UNRAR.EXE", {"e"}, "CRC.RAR", "TESTDAT2.TXT"},
      {"PAK.EXE", {"e"}, "CRC.PAK", "TESTDAT2.TXT"},
      {"7Z.EXE", {"e"}, "CRC.7Z", "TESTDAT3.TXT"},
      {"UNRAR.EXE", {"e"}, "CUT.RAR", "TESTDAT2.TXT"},
      {"PAK.EXE", {"e"}, "CUT.PAK", "TESTDAT2.TXT"},
      {"7Z.EXE", {"e"}, "CUT.7Z", "TESTDAT1.TXT"},
  };
  for (const Case& c : cases) {
    // ExpectRefused reports only the last argument, the member, and several cases share BIG.TXT;
    // the trace adds the archive.
    SCOPED_TRACE(c.archive);
    // The first row, for example, becomes PKUNZIP.EXE -o CUT.ZIP BIG.TXT, with the program and the
    // archive as full paths.
    std::vector<std::string> argv = {Prog(c.program)};
    argv.insert(argv.end(), c.lead.begin(), c.lead.end());
    argv.push_back(DosPath(c.archive));
    argv.push_back(c.member);
    // A bad CRC shows only once the whole member is decoded, so the empty directory also proves
    // that no output of a late failure stays behind.
    ExpectRefused(cwd_.path(), argv);
  }
  // A cut archive does not list either.
  for (const char* a : {"CUT.ZIP", "CUT.LZH", "CUTHDR.LZH", "CUT.ARJ",
                        "CUT.ZOO", "CUT.7Z", "CUT.RAR", "CUT.PAK"}) {
    // PKUNZIP's listing serves for every format here, since the program's name does not limit
    // which archives it reads. It runs in `src_`, where the bare names are found.
    Result r = RunIn(src_.path(), {Prog("PKUNZIP.EXE"), "-vb", a});
    EXPECT_NE(r.code, 0) << a;
    // Members read before the damage must not be printed as a partial listing.
    EXPECT_EQ(r.out, "") << a;
  }
}

// Decoding stops at 1 MiB: a member of 1 GiB (bzip2) and one of 64 MiB
// (deflate, made here) each leave exactly 1 MiB.
TEST_F(archiver_made, BombStopsAtOneMebibyte) {
  Result r =
      RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o",
                          kTestdata + "/infozip30/BOMB.ZIP", "FILE_ID.DIZ"});
  // Reaching the limit counts as success: the member is cut short, not refused.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(cwd_ / "FILE_ID.DIZ"),
            arc::kMemberLimit);
  EXPECT_EQ(ReadFile(cwd_ / "FILE_ID.DIZ"),
            std::string(arc::kMemberLimit, '\0'));

  // 64 << 20 is 67108864 bytes, 64 times the limit.
  WriteFile(src_ / "ZEROS", std::string(64 << 20, '\0'));
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/zip", "-q", "-1", "Z.ZIP", "ZEROS"}));
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/arj", "a", "-y", "Z.ARJ", "ZEROS"}));
  std::filesystem::remove(src_ / "ZEROS");
  // The member is packed as ZEROS but asked for as zeros: the match ignores case, and the file
  // takes the spelling of the request.
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {Prog("PKUNZIP.EXE"), "-o", DosPath("Z.ZIP"), "zeros"},
           {Prog("ARJ.EXE"), "e", "-y", DosPath("Z.ARJ"), "zeros"}}) {
    // Both runs write the same name and size, so a file left by the first could pass for the
    // second's. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove(cwd_ / "zeros");
    r = RunIn(cwd_.path(), argv);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(cwd_ / "zeros"), arc::kMemberLimit);
  }
}

}  // namespace
