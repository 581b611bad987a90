// The built archivers on real archives: the fixtures made by the DOS
// programs and archives made here with Debian's zip, arj and arc.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "listing.h"
#include "support/test_util.h"
#include "support/totals_reading.h"

namespace {

using namespace testutil;

// Total compressed size as lsar reports it, to check the ratio against.
uint64_t LsarPacked(const std::string& archive) {
  Result r = RunIn("/", {"/usr/bin/lsar", "-j", archive});
  // The false turns exceptions off: output that is not JSON gives a value that is no object, and
  // the sum stays 0.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  uint64_t packed = 0;
  if (j.is_object() && j.contains("lsarContents"))
    for (const auto& e : j["lsarContents"])
      packed += e.value("XADCompressedSize", uint64_t{0});
  return packed;
}

// The text each layout prints for a ratio, padding included. 61 gives "61%" under rule 1, " 61%"
// under rule 3 and "61% " under rule 4; under rule 2, 613 gives "61.3%" and 0 gives " 0.0%".
std::string RatioAs(int rule, int r) {
  std::string d = std::to_string(r), pad = r < 10 ? " " : "";
  switch (rule) {
    case 1:
      return pad + d + "%";
    case 2:  // LHA: r in tenths
      return (r < 100 ? " " : "") + std::to_string(r / 10) + "." +
             std::to_string(r % 10) + "%";
    case 3:
      return " " + pad + d + "%";
    default:
      return pad + d + "% ";
  }
}

// What a listing must show. The ratio is in whole percent, but in tenths for rule 2. The names may
// be fewer than count, since only those given are looked for.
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
  // A failed ASSERT leaves only this function; the calling test goes on with its next step.
  ASSERT_EQ(r.code, 0) << r.err;
  bool crlf = false;
  std::vector<std::string> lines = DosLines(r.out, crlf);
  EXPECT_TRUE(crlf) << r.out;
  // Four lines of every layout are not members. The check also makes sure that lines.back() below
  // has a line to return.
  ASSERT_EQ(lines.size(), e.count + 4) << r.out;
  for (const std::string& n : e.names) {
    int hits = 0;
    // This counts lines, not occurrences, and matches any part of a line. A name that is part of
    // another member's name would give two hits, so the names in a case must not contain each
    // other.
    for (const std::string& l : lines) hits += l.find(n) != std::string::npos;
    EXPECT_EQ(hits, 1) << n << "\n" << r.out;
  }
  Totals t = ReadTotals(lines.back());
  EXPECT_EQ(t.rule, e.rule) << lines.back();
  EXPECT_EQ(Trim(t.count), std::to_string(e.count)) << lines.back();
  EXPECT_EQ(Trim(t.length), std::to_string(e.length)) << lines.back();
  // Count and length are trimmed before comparing, the ratio is not: its padding is part of the
  // layout under test.
  EXPECT_EQ(t.ratio, RatioAs(e.rule, e.ratio)) << lines.back();
}

TEST(archiver_listing, FixturesFromTheDosPrograms) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH", "LHARC113.LZH", "SUBDIR.LZH", "TWO.ZOO",
                        "T.ARJ");
  // The same archive appears under two programs: LHA shows 613 tenths where PKUNZIP shows 61
  // percent. The lower-case lha255e.lzh needs the look-up that ignores case, as the file is not
  // there under that spelling.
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
    // Running inside the fixtures' directory lets the cases name their archives without a path.
    CheckListing(RunIn(FixturesDir(), argv), c.expect);
  }
}

// Archives made here: FILE_ID.DIZ, a compressible BIG.TXT, sub/NOTE.TXT.
class archiver_made : public ::testing::Test {
 protected:
  // The text has 400 lines of 37 bytes, 14800 in all, but only seven different ones, so each
  // packer gets well past the 50 percent that the tests ask for.
  void SetUp() override {
    diz_ = "Tulvek test archive\r\nSecond line of the description\r\n";
    for (int i = 0; i < 400; ++i)
      big_ +=
          "Line " + std::to_string(i % 7) + " of a text that repeats itself\n";
    note_ = "a note\n";
    WriteFile(src_ / "FILE_ID.DIZ", diz_);
    WriteFile(src_ / "BIG.TXT", big_);
    WriteFile(src_ / "sub/NOTE.TXT", note_);
  }
  uint64_t Total3() const { return diz_.size() + big_.size() + note_.size(); }
  std::string Made(const std::string& name) const { return src_ / name; }
  // "/tmp/x\NAME": a DOS path with both separators, as Tulvek writes it.
  std::string DosPath(const std::string& name) const {
    // The program turns the backslash into a slash before it tries the path on the host.
    return src_.path() + "\\" + name;
  }

  // Archives and their sources stay in src_, extraction runs in cwd_. Keep them apart: the refusal
  // checks expect cwd_ to be empty, and any other file there would fail them.
  TempDir src_, cwd_;
  std::string diz_, big_, note_;
};

TEST_F(archiver_made, ZipListsAndExtracts) {
  // -D keeps directory entries out of the archive, as the listing below must count exactly 3
  // members.
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "-D", "MADE.ZIP",
                                 "FILE_ID.DIZ", "BIG.TXT", "sub/NOTE.TXT"}));
  // The packed size comes from another program, so the listing's ratio is not checked against the
  // program's own reading of the headers. Only the rounding, SavedPercent, is shared.
  int ratio = arc::SavedPercent(Total3(), LsarPacked(Made("MADE.ZIP")));
  ASSERT_GT(ratio, 50);
  CheckListing(
      RunIn(src_.path(), {Prog("PKUNZIP.EXE"), "-vb", "MADE.ZIP"}),
      {1, 3, Total3(), ratio, {"FILE_ID.DIZ", "BIG.TXT", "sub/NOTE.TXT"}});
  // A ZIP called .ARJ is still a ZIP.
  std::filesystem::copy_file(Made("MADE.ZIP"), Made("ZIPPED.ARJ"));
  // Rule 3 is ARJ's layout: the program's name picks it, while the content is still read as ZIP.
  CheckListing(RunIn(src_.path(), {Prog("ARJ.EXE"), "l", "-y", "ZIPPED.ARJ"}),
               {3, 3, Total3(), ratio, {"FILE_ID.DIZ"}});

  // big.txt asks for BIG.TXT in another case, and NOTE.TXT for a member stored under sub/. Each
  // file must appear under the name as it was asked for.
  struct {
    const char* member;
    std::string content;
  } cases[] = {{"FILE_ID.DIZ", diz_}, {"big.txt", big_}, {"NOTE.TXT", note_}};
  for (const auto& c : cases) {
    Result r = RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o",
                                   DosPath("MADE.ZIP"), c.member});
    ASSERT_EQ(r.code, 0) << c.member << ": " << r.err;
    EXPECT_EQ(ReadFile(cwd_ / c.member), c.content) << c.member;
  }
  // Overwriting a regular file is fine.
  WriteFile(cwd_ / "FILE_ID.DIZ", std::string(5000, 'x'));
  // The old file has 5000 bytes, the member 53. Equal content afterwards shows that no tail of the
  // old file is left behind.
  ASSERT_EQ(RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o", DosPath("MADE.ZIP"),
                                "FILE_ID.DIZ"})
                .code,
            0);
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
  WriteFile(Made("SMALL.BIN"), Noise(head - 400, 8));
  std::vector<std::string> many = {"/usr/bin/zip", "-q", "-0", "MANY.ZIP"};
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
  // A member in a directory is asked for by its last component alone, as in the ZIP test.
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
  // Only two files go into this archive, so Total3 does not fit here.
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
  // The numbers run 0, 7919, 5831 and so on, and none comes twice in 300 lines. Repeats therefore
  // stay about as long as the fixed words between two numbers, far below the 258 bytes that code
  // 285 stands for in deflate.
  for (int i = 0; i < 300; ++i)
    text += "Entry " + std::to_string(i * 7919 % 10007) + " of the list\n";
  WriteFile(src_ / "LIST.TXT", text);
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "D64.ZIP", "LIST.TXT"}));
  std::string z = ReadFile(Made("D64.ZIP"));
  // A ZIP states the method twice: at offset 8 of the local header and at offset 10 of the central
  // directory entry. Both must change, or the two would contradict each other.
  int relabelled = 0;
  for (std::size_t at = 0; (at = z.find("PK", at)) != std::string::npos;
       at += 2) {
    // The signature is compared first, so the method byte is looked at only in a real header and
    // not at a chance "PK" in the data.
    if (z.compare(at, 4, "PK\x03\x04") == 0 && z[at + 8] == 8)
      z[at + 8] = 9, ++relabelled;
    if (z.compare(at, 4, "PK\x01\x02") == 0 && z[at + 10] == 8)
      z[at + 10] = 9, ++relabelled;
  }
  // One member has one header of each kind. Another count means that the member was not deflated,
  // or that packed data looked like a header.
  ASSERT_EQ(relabelled, 2);
  WriteFile(Made("D64.ZIP"), z);
  // Defl64 is looked for like a name: the method column must show the new label on exactly one
  // line. LsarPacked reads the relabelled file too, which was written over the first.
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
  // The order matters: GPL-2 fills lh5 before gpl-2 is compared with it, and the case of the asked
  // name tells the two rows apart. An empty head, as for T.ARJ, leaves only the size to check.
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
    // A new directory for each case, so that the listing below shows this member and nothing else.
    TempDir cwd;
    std::vector<std::string> argv = {Prog(c.program), c.verb};
    if (c.program == "LHA.EXE") argv.push_back("/m-");
    if (c.program == "ARJ.EXE") argv.push_back("-y");
    argv.push_back(FixturePath(c.archive));
    argv.push_back(c.member);
    Result r = RunIn(cwd.path(), argv);
    ASSERT_EQ(r.code, 0) << r.err;
    // The file must bear the name in the case it was asked by, and no temporary file may remain
    // beside it.
    ASSERT_EQ(ListDir(cwd.path()), std::vector<std::string>{c.member});
    std::string got = ReadFile(cwd / c.member);
    EXPECT_EQ(got.size(), c.size);
    EXPECT_EQ(got.substr(0, c.head.size()), c.head);
    if (c.member == "GPL-2") lh5 = got;
    if (c.member == "gpl-2") {
      EXPECT_EQ(got, lh5);  // -lh1- and -lh5- agree
    }
  }
}

// A RAR 2.9 archive of stored members, as RAR writes one: the mark, the
// main header (solid or not), a file header and the data for each member,
// the end block.
std::string StoredRar(
    const std::vector<std::pair<std::string, std::string>>& files, bool solid) {
  auto le = [](std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  // A header: its CRC (the CRC-32's low half from the type on) first.
  auto block = [&le](const std::string& rest) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(rest.data()),
                      static_cast<uInt>(rest.size()));
    std::string h;
    le(h, crc & 0xFFFF, 2);
    return h + rest;
  };
  std::string out("Rar!\x1a\x07\x00", 7);
  std::string main = "\x73";
  le(main, solid ? 0x0008 : 0, 2);
  le(main, 13, 2);
  main += std::string(6, '\0');
  out += block(main);
  bool first = true;
  for (const auto& [name, data] : files) {
    std::string h = "\x74";
    le(h, 0x8000 | (solid && !first ? 0x0010 : 0), 2);
    le(h, 32 + name.size(), 2);
    le(h, data.size(), 4);  // packed
    le(h, data.size(), 4);  // length
    h += '\0';              // MS-DOS
    le(h,
       crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uInt>(data.size())),
       4);
    le(h, 0x5A4E6AA5, 4);  // 14 Feb 2025 13:21:10
    h += '\x1d';           // version 2.9
    h += '\x30';           // stored
    le(h, name.size(), 2);
    le(h, 0x20, 4);
    out += block(h + name) + data;
    first = false;
  }
  std::string end = "\x7b";
  le(end, 0x4000, 2);
  le(end, 7, 2);
  return out + block(end);
}

// A RAR 5 archive of stored members: the mark, the main header, a file
// header and the data for each member, the end header.
std::string StoredRar5(
    const std::vector<std::pair<std::string, std::string>>& files) {
  auto vint = [](uint64_t v) {
    std::string s;
    for (; v >= 0x80; v >>= 7) s.push_back(static_cast<char>(v | 0x80));
    s.push_back(static_cast<char>(v));
    return s;
  };
  auto le32 = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  auto crc = [](const std::string& d) {
    return static_cast<uint32_t>(crc32(0L,
                                       reinterpret_cast<const Bytef*>(d.data()),
                                       static_cast<uInt>(d.size())));
  };
  // A header: its CRC, then its size, then what it holds.
  auto block = [&](const std::string& body) {
    std::string h = vint(body.size()) + body;
    return le32(crc(h)) + h;
  };
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  out += block(vint(1) + vint(0) + vint(0));
  for (const auto& [name, data] : files) {
    // Type 2 with a data area; a CRC; attributes 20; stored, for Windows.
    out += block(vint(2) + vint(2) + vint(data.size()) + vint(4) +
                 vint(data.size()) + vint(0x20) + le32(crc(data)) + vint(0) +
                 vint(0) + vint(name.size()) + name) +
           data;
  }
  return out + block(vint(5) + vint(0) + vint(0));
}

// RAR's listing comes from its block headers, with the packed sizes lsar
// tells; a member comes out through one program at most: unar for RAR 2.50's
// solid archive and for a solid RAR 2.9 one, libarchive (none) for a RAR 2.9
// one that is not solid and for RAR 5. PAK's crushed members: the same
// through unar.
TEST_F(archiver_made, RarAndPakCostOneProgramAtMost) {
  SKIP_WITHOUT_FIXTURES("RAR250.RAR", "PAK100.PAK", "TESTDAT2.TXT");
  const std::string none = "/nonexistent/tool";
  const std::string text = diz_ + big_;
  WriteFile(Made("PLAIN.RAR"),
            StoredRar({{"README.TXT", big_}, {"FILE_ID.DIZ", text}}, false));
  WriteFile(Made("SOLID.RAR"),
            StoredRar({{"README.TXT", big_}, {"FILE_ID.DIZ", text}}, true));
  const std::string five =
      StoredRar5({{"README.TXT", big_}, {"FILE_ID.DIZ", text}});
  WriteFile(Made("FIVE.RAR"), five);
  // Its last member's data cut short: damaged, not listed.
  WriteFile(Made("CUT5.RAR"), five.substr(0, five.size() - 20));
  Result cut = RunIn(cwd_.path(), {Prog("UNRAR.EXE"), "l", Made("CUT5.RAR")});
  EXPECT_NE(cut.code, 0);
  EXPECT_EQ(cut.out, "");
  EXPECT_NE(cut.err.find("runs past the end"), std::string::npos) << cut.err;
  struct Case {
    std::string program, archive, member, bytes;
    bool unar;  // extracted by unar
  } cases[] = {
      {"UNRAR.EXE", FixturePath("RAR250.RAR"), "TESTDAT2.TXT",
       ReadFile(FixturePath("TESTDAT2.TXT")), true},
      {"PAK.EXE", FixturePath("PAK100.PAK"), "TESTDAT2.TXT",
       ReadFile(FixturePath("TESTDAT2.TXT")), true},
      {"UNRAR.EXE", Made("PLAIN.RAR"), "FILE_ID.DIZ", text, false},
      {"UNRAR.EXE", Made("SOLID.RAR"), "FILE_ID.DIZ", text, true},
      {"UNRAR.EXE", Made("FIVE.RAR"), "FILE_ID.DIZ", text, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // The listing starts no program: its packed total is lsar's.
    Result listed = RunIn(cwd_.path(), {Prog(c.program), "l", c.archive},
                          {"TULVEK_LSAR=" + none, "TULVEK_UNAR=" + none});
    ASSERT_EQ(listed.code, 0) << listed.err;
    bool crlf;
    std::vector<std::string> lines = DosLines(listed.out, crlf);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(
        lines.back().find(" " + std::to_string(LsarPacked(c.archive)) + " "),
        std::string::npos)
        << listed.out;
    // The extraction: never lsar; unar where it must, else nothing.
    std::vector<std::string> env = {"TULVEK_LSAR=" + none};
    if (!c.unar) env.push_back("TULVEK_UNAR=" + none);
    Result got =
        RunIn(cwd_.path(), {Prog(c.program), "e", c.archive, c.member}, env);
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(ReadFile(cwd_ / c.member), c.bytes);
    std::filesystem::remove(cwd_ / c.member);
    if (c.unar) {
      Result without =
          RunIn(cwd_.path(), {Prog(c.program), "e", c.archive, c.member},
                {"TULVEK_UNAR=" + none});
      EXPECT_NE(without.code, 0);
      EXPECT_NE(without.err.find(none), std::string::npos) << without.err;
    }
  }
}

// Each of these fails with one line on standard error and writes nothing.
void ExpectRefused(const std::string& cwd,
                   const std::vector<std::string>& argv) {
  // The checks are EXPECTs, so one bad call reports everything that is wrong with it. The caller
  // must pass an empty directory, as the last check takes any entry for output of this call.
  Result r = RunIn(cwd, argv);
  EXPECT_NE(r.code, 0) << argv.back();
  EXPECT_FALSE(r.err.empty()) << argv.back();
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // An exit code of 128 or more counts as a crash, so a program that dies does not pass for one
  // that refuses.
  EXPECT_EQ(r.code < 128, true) << "crashed: " << r.code;
  EXPECT_EQ(ListDir(cwd), std::vector<std::string>{}) << argv.back();
}

TEST_F(archiver_made, SymlinkMemberRefused) {
  WriteFile(src_ / "outside/secret", "not for the listing\n");
  std::filesystem::create_directories(src_ / "link");
  // The link gets a directory of its own because SetUp already wrote a regular FILE_ID.DIZ in
  // src_. Its target is relative to that directory.
  ASSERT_EQ(::symlink("../outside/secret", (src_ / "link/FILE_ID.DIZ").c_str()),
            0);
  ASSERT_TRUE(Tool(src_ / "link",
                   {"/usr/bin/zip", "-q", "-y", "../LINK.ZIP", "FILE_ID.DIZ"}));
  // The name is plain and the member exists, so the refusal has to come from the member's kind.
  ExpectRefused(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o", DosPath("LINK.ZIP"),
                              "FILE_ID.DIZ"});
  // 7-Zip keeps the link as a link (-snl), libarchive tells it so.
  ASSERT_TRUE(Tool(src_ / "link", {"/usr/bin/7zz", "a", "-bd", "-snl",
                                   "../LINK.7Z", "FILE_ID.DIZ"}));
  ExpectRefused(cwd_.path(),
                {Prog("7Z.EXE"), "e", DosPath("LINK.7Z"), "FILE_ID.DIZ"});
}

TEST_F(archiver_made, SymlinkAtTargetNameRefused) {
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/zip", "-q", "MADE.ZIP", "FILE_ID.DIZ"}));
  WriteFile(src_ / "victim", "keep me");
  // The link's name is in lower case and the member is asked for in upper case: the look-up must
  // find the link even so, and must not write a second file beside it. The target is absolute
  // because the link lies in another directory.
  ASSERT_EQ(
      ::symlink((src_ / "victim").c_str(), (cwd_ / "file_id.diz").c_str()), 0);
  Result r = RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o", DosPath("MADE.ZIP"),
                                 "FILE_ID.DIZ"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(ReadFile(src_ / "victim"), "keep me");
  EXPECT_EQ(ListDir(cwd_.path()), std::vector<std::string>{"file_id.diz"});
  // The directory listing shows names only; this tells the link from a regular file that took its
  // place.
  EXPECT_TRUE(std::filesystem::is_symlink(cwd_ / "file_id.diz"));
}

TEST_F(archiver_made, BadRequestsRefused) {
  SKIP_WITHOUT_FIXTURES("SUBDIR.LZH", "TWO.ZOO", "T.ARJ");
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "MADE.ZIP",
                                 "FILE_ID.DIZ", "sub/NOTE.TXT"}));
  WriteFile(src_ / "TEXT.ZIP", "just some text, no archive\n");
  std::string zip = DosPath("MADE.ZIP");
  // The ZIP does hold sub/NOTE.TXT, yet asking for it with its path is refused, with either
  // separator. SUBDIR2 is a directory on the way to a member, not a member. TEXT.ZIP has the right
  // ending but the wrong content.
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
  // All calls share cwd_, so a file left by one call also fails those after it.
  for (const auto& c : calls) ExpectRefused(cwd_.path(), c);

  // Without arj an ARJ still lists (from its headers) but does not extract.
  Result r = RunIn(cwd_.path(),
                   {Prog("ARJ.EXE"), "e", "-y", FixturePath("T.ARJ"), "t.txt"},
                   {"TULVEK_ARJ=/nonexistent/arj"});
  EXPECT_NE(r.code, 0);
  // The message must name the program that could not be run, so that the user can tell a wrong
  // setting from a bad archive.
  EXPECT_NE(r.err.find("/nonexistent/arj"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListDir(cwd_.path()), std::vector<std::string>{});
}

// Cut archives of every format, and a flipped byte in a member's data.
TEST_F(archiver_made, DamagedArchivesRefused) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH", "SUBDIR.LZH", "LHARC113.LZH", "TWO.ZOO",
                        "RAR250.RAR", "7ZIP465.7Z", "PAK100.PAK");
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/zip", "-q", "-0", "S.ZIP", "BIG.TXT"}));
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/zip", "-q", "D.ZIP", "BIG.TXT"}));
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/arj", "a", "-y", "M.ARJ", "BIG.TXT"}));
  ASSERT_TRUE(Tool(src_.path(),
                   {"/usr/bin/arj", "a", "-y", "-m0", "S.ARJ", "BIG.TXT"}));
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/arc", "a", "M.ARC", "BIG.TXT"}));
  auto cut = [&](const std::string& from, const std::string& to,
                 std::size_t keep) {
    WriteFile(Made(to), ReadFile(from).substr(0, keep));
  };
  auto flip = [&](const std::string& from, const std::string& to,
                  std::size_t at) {
    std::string d = ReadFile(from);
    d[at] = char(d[at] ^ 0x20);
    WriteFile(Made(to), d);
  };
  std::size_t arj = ReadFile(Made("M.ARJ")).size(),
              arc = ReadFile(Made("M.ARC")).size();
  cut(Made("D.ZIP"), "CUT.ZIP", ReadFile(Made("D.ZIP")).size() / 2);
  cut(FixturePath("LHA255E.LZH"), "CUT.LZH", 3000);  // in the data
  cut(FixturePath("SUBDIR.LZH"), "CUTHDR.LZH", 30);  // in the header
  cut(Made("M.ARJ"), "CUT.ARJ", arj / 2);
  cut(Made("M.ARC"), "CUT.ARC", arc / 2);
  cut(FixturePath("TWO.ZOO"), "CUT.ZOO", 150);
  flip(Made("S.ZIP"), "CRC.ZIP", 30 + 7 + 100);         // stored data
  flip(FixturePath("SUBDIR.LZH"), "CRC.LZH", 62);       // -lh0- data
  flip(FixturePath("LHARC113.LZH"), "CRC1.LZH", 4000);  // -lh1- data
  flip(Made("S.ARJ"), "CRC.ARJ",
       ReadFile(Made("S.ARJ")).find("Line 3"));  // stored data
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
    SCOPED_TRACE(c.archive);
    std::vector<std::string> argv = {Prog(c.program)};
    argv.insert(argv.end(), c.lead.begin(), c.lead.end());
    argv.push_back(DosPath(c.archive));
    argv.push_back(c.member);
    ExpectRefused(cwd_.path(), argv);
  }
  // A cut archive does not list either.
  for (const char* a : {"CUT.ZIP", "CUT.LZH", "CUTHDR.LZH", "CUT.ARJ",
                        "CUT.ZOO", "CUT.7Z", "CUT.RAR", "CUT.PAK"}) {
    Result r = RunIn(src_.path(), {Prog("PKUNZIP.EXE"), "-vb", a});
    EXPECT_NE(r.code, 0) << a;
    EXPECT_EQ(r.out, "") << a;
  }
}

// Decoding stops at 1 MiB: a member of 1 GiB (bzip2) and one of 64 MiB
// (deflate, made here) each leave exactly 1 MiB.
TEST_F(archiver_made, BombStopsAtOneMebibyte) {
  Result r =
      RunIn(cwd_.path(), {Prog("PKUNZIP.EXE"), "-o",
                          kTestdata + "/infozip30/BOMB.ZIP", "FILE_ID.DIZ"});
  // Reaching the limit is a success: the exit code is 0 and the file holds the first 1 MiB.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(cwd_ / "FILE_ID.DIZ"),
            arc::kMemberLimit);
  EXPECT_EQ(ReadFile(cwd_ / "FILE_ID.DIZ"),
            std::string(arc::kMemberLimit, '\0'));

  // 64 << 20 is 67108864 bytes, 64 times what may come out.
  WriteFile(src_ / "ZEROS", std::string(64 << 20, '\0'));
  ASSERT_TRUE(
      Tool(src_.path(), {"/usr/bin/zip", "-q", "-1", "Z.ZIP", "ZEROS"}));
  ASSERT_TRUE(Tool(src_.path(), {"/usr/bin/arj", "a", "-y", "Z.ARJ", "ZEROS"}));
  // The archives are all that is needed from here on, so the 64 MiB are given back.
  std::filesystem::remove(src_ / "ZEROS");
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {Prog("PKUNZIP.EXE"), "-o", DosPath("Z.ZIP"), "zeros"},
           {Prog("ARJ.EXE"), "e", "-y", DosPath("Z.ARJ"), "zeros"}}) {
    // Without this the second program could pass on the file the first one left. On the first turn
    // there is nothing to remove, which is no error.
    std::filesystem::remove(cwd_ / "zeros");
    r = RunIn(cwd_.path(), argv);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(cwd_ / "zeros"), arc::kMemberLimit);
  }
}

TEST(archiver_usage, WrongCallsGetUsage) {
  TempDir cwd;
  // UNZIP is none of the known names, so the program must refuse it even with words that are right
  // for PKUNZIP.
  CopyProgram(Prog("PKUNZIP.EXE"), cwd / "UNZIP.EXE");
  // None of these archives exists, and none is needed: the words are rejected before a file is
  // opened. Each row is a near miss, such as a missing -y for ARJ, or e where ZOO wants eO.
  std::vector<std::vector<std::string>> calls = {
      {Prog("PKUNZIP.EXE")},
      {Prog("PKUNZIP.EXE"), "-vb"},
      {Prog("PKUNZIP.EXE"), "l", "A.ZIP"},
      {Prog("PKUNZIP.EXE"), "-o", "A.ZIP"},
      {Prog("PKUNZIP.EXE"), "-vb", "A.ZIP", "B"},
      {Prog("ARJ.EXE"), "l", "A.ARJ"},
      {Prog("ARJ.EXE"), "-vb", "A.ARJ"},
      {Prog("LHA.EXE"), "l", "A.LZH"},
      {Prog("LHA.EXE"), "x", "/m-", "A.LZH", "B"},
      {Prog("ARC.EXE"), "l", "-y", "A.ARC"},
      {Prog("ZOO.EXE"), "e", "A.ZOO", "B"},
      {Prog("UNRAR.EXE"), "x", "A.RAR", "B"},
      {Prog("7Z.EXE"), "l", "-y", "A.7Z"},
      {Prog("PAK.EXE"), "eO", "A.PAK", "B"},
      {cwd / "UNZIP.EXE", "-vb", "A.ZIP"},
  };
  for (const auto& c : calls) {
    Result r = RunIn(cwd.path(), c);
    EXPECT_NE(r.code, 0) << c.back();
    EXPECT_FALSE(r.err.empty()) << c.back();
    // The usage text belongs on standard error; on standard output it could be taken for a
    // listing.
    EXPECT_EQ(r.out, "");
  }
}

// Each archiver's usage, as its DOS program's command words are written, and
// the one message for a name that is no archiver's.
TEST(archiver_usage, UsageOfEachArchiverWordForWord) {
  TempDir cwd;
  CopyProgram(Prog("PKUNZIP.EXE"), cwd / "UNZIP.EXE");
  const struct {
    std::string program;
    std::string err;
  } cases[] = {
      {Prog("PKUNZIP.EXE"),
       "usage: PKUNZIP -vb archive | PKUNZIP -o archive member\n"},
      {Prog("ARJ.EXE"), "usage: ARJ l -y archive | ARJ e -y archive member\n"},
      {Prog("LHA.EXE"),
       "usage: LHA l /m- archive | LHA e /m- archive member\n"},
      {Prog("ARC.EXE"), "usage: ARC l archive | ARC e archive member\n"},
      {Prog("ZOO.EXE"), "usage: ZOO l archive | ZOO eO archive member\n"},
      {Prog("UNRAR.EXE"), "usage: UNRAR l archive | UNRAR e archive member\n"},
      {Prog("7Z.EXE"), "usage: 7Z l archive | 7Z e archive member\n"},
      {Prog("PAK.EXE"), "usage: PAK l archive | PAK e archive member\n"},
      {cwd / "UNZIP.EXE",
       "this program runs as PKUNZIP, ARJ, LHA, ARC, ZOO, UNRAR, 7Z or PAK\n"},
  };
  for (const auto& c : cases) {
    Result r = RunIn(cwd.path(), {c.program, "x"});
    EXPECT_EQ(r.code, 2) << c.program;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// The paths of the tools are a test build's knob: the installed archiver
// runs /usr/bin/arj whatever the environment says.
TEST(archiver_usage, InstalledProgramTakesNoToolFromTheEnvironment) {
  SKIP_WITHOUT_FIXTURES("T.ARJ");
  std::string installed =
      std::filesystem::path(kBuild).parent_path().parent_path() / "ARJ.EXE";
  if (!std::filesystem::exists(installed))
    GTEST_SKIP() << "no installed build's ARJ.EXE at " << installed;
  TempDir cwd;
  Result r =
      RunIn(cwd.path(), {installed, "e", "-y", FixturePath("T.ARJ"), "t.txt"},
            {"TULVEK_ARJ=/nonexistent/arj"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{"t.txt"});
}

TEST(archiver_usage, PersonalityByNameInAnyCase) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH");
  TempDir cwd;
  // Both copies come from LHA.EXE, so only the name they are started under can make them differ.
  // The second has no extension, which the name look-up allows.
  CopyProgram(Prog("LHA.EXE"), cwd / "pkunzip.exe");
  CopyProgram(Prog("LHA.EXE"), cwd / "Lha");
  Result pk = RunIn(FixturesDir(), {cwd / "pkunzip.exe", "-vb", "LHA255E.LZH"});
  ASSERT_EQ(pk.code, 0) << pk.err;
  // Only filled in because DosLines wants it; the line ends are checked in CheckListing.
  bool crlf;
  EXPECT_EQ(ReadTotals(DosLines(pk.out, crlf).back()).rule, 1);
  // The switch is given as /M- here and as /m- elsewhere: command words match in either case.
  Result lha = RunIn(FixturesDir(), {cwd / "Lha", "l", "/M-", "LHA255E.LZH"});
  ASSERT_EQ(lha.code, 0) << lha.err;
  EXPECT_EQ(ReadTotals(DosLines(lha.out, crlf).back()).rule, 2);
}

}  // namespace
