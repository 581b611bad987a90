// The ARC and ZOO readers: the listings ARC.EXE and ZOO.EXE print, byte for
// byte as they printed them when unar read both formats; the damage each
// reader must refuse with its reason; and the member limit.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine.h"
#include "support/arcwriter.h"
#include "support/test_util.h"

namespace {

using namespace testutil;

// Every line gets a CR LF, the last one included, so the result can be compared with a program's
// whole output and a missing final line end shows up as a difference.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// Thirteen bytes with its CR LF, which is the 13 in the listings below. LZW makes it longer (17
// bytes), so it also covers a member that grows when packed.
const std::string kHello = "hello world\r\n";
// The packed sizes expected below (2200 for LZW, 2529 crunched) hold for exactly these 4000 bytes;
// other text would change them.
const std::string kText =
    ReadFile("/usr/share/common-licenses/GPL-3").substr(0, 4000);

// Recorded from the programs reading through lsar and unar.
TEST(ArcZooListing, SameBytesAsWhenUnarReadThem) {
  SKIP_WITHOUT_FIXTURES("TWO.ZOO", "ARC601.ARC", "PAK100.PAK");
  TempDir d;
  using testsupport::WriteArc;
  using testsupport::WriteZoo;
  WriteZoo(d / "DIRS.ZOO",
           {{"SUB/DEEPER/LONGFILENAME.TEXT", kHello}, {"FILE_ID.DIZ", kText}});
  WriteZoo(d / "LZW.ZOO", {{"FILE_ID.DIZ", kText}, {"A.TXT", kHello}}, 1);
  WriteArc(d / "STORE.ARC", {{"FILE_ID.DIZ", kText}, {"A.TXT", kHello}}, 2);
  WriteArc(d / "CRUN6.ARC", {{"FILE_ID.DIZ", kText}}, 6);
  // Packed dates out of range: all bits clear, all bits set.
  WriteZoo(d / "DATES.ZOO",
           {{"ZERO.TXT", kHello, 0}, {"ONES.TXT", kHello, ~0u}});
  // All bits set gives hour 31, minute 63 and second 62. The fields carry over instead of being
  // cut off: 62 seconds make 1:02, 63 minutes and that carry make 1:04, and 31 hours and that
  // carry make one day and 8 hours, hence the 08:04:02 expected for ONES.TXT from both formats.
  WriteArc(d / "DATES.ARC",
           {{"ZERO.TXT", kHello, 0}, {"ONES.TXT", kHello, ~0u}}, 2);
  const char* const kHead = "  Length   CF  Size Now  Date      Time      Name";
  // Used twice in each listing, above and below the member rows; the totals row comes after the
  // second.
  const char* const kRule = "--------  --- --------  --------- --------  ----";
  struct Case {
    std::string archive;
    std::string listing;
  };
  // The order matters: the time zone check further down takes STORE.ARC's listing as cases[2].
  std::vector<Case> cases = {
      {d / "DIRS.ZOO",
       Lines({kHead, kRule,
              "      13   0%       13  14 Mar 95 15:07:00  "
              "SUB/DEEPER/LONGFILENAME.TEXT",
              "    4000   0%     4000  14 Mar 95 15:07:00  FILE_ID.DIZ", kRule,
              "    4013   0%     4013     2 files"})},
      {d / "LZW.ZOO",
       Lines({kHead, kRule,
              "    4000  45%     2200  14 Mar 95 15:07:00  FILE_ID.DIZ",
              "      13   0%       17  14 Mar 95 15:07:00  A.TXT", kRule,
              "    4013  45%     2217     2 files"})},
      {d / "STORE.ARC",
       Lines({kHead, kRule,
              "    4000   0%     4000  14 Mar 95 15:07:00  FILE_ID.DIZ",
              "      13   0%       13  14 Mar 95 15:07:00  A.TXT", kRule,
              "    4013   0%     4013     2 files"})},
      {d / "CRUN6.ARC",
       Lines({kHead, kRule,
              "    4000  37%     2529  14 Mar 95 15:07:00  FILE_ID.DIZ", kRule,
              "    4000  37%     2529     1 files"})},
      {d / "DATES.ZOO",
       Lines({kHead, kRule,
              "      13   0%       13  31 Dec 79 00:00:00  ZERO.TXT",
              "      13   0%       13  03 Apr 08 08:04:02  ONES.TXT", kRule,
              "      26   0%       26     2 files"})},
      {d / "DATES.ARC",
       Lines({kHead, kRule,
              "      13   0%       13  31 Dec 79 00:00:00  ZERO.TXT",
              "      13   0%       13  03 Apr 08 08:04:02  ONES.TXT", kRule,
              "      26   0%       26     2 files"})},
      {FixturePath("TWO.ZOO"),
       Lines({kHead, kRule, "       2   0%        2  18 Dec 12 11:45:40  t.txt",
              "       2   0%        2  22 Feb 13 14:50:36  t2.txt", kRule,
              "       4   0%        4     2 files"})},
  };
  {
    // Percentages are the share saved, rounded to the nearest: 352 of 469 bytes saves 24.95%,
    // shown as 25%. The totals row works from the sums, not from the rows' percentages: 34909 of
    // 83888 saves 58.4%, shown as 58%.
    cases.push_back(
        {FixturePath("ARC601.ARC"),
         Lines({kHead, kRule,
                "    2009  39%     1220  14 Feb 25 13:21:10  TESTDAT1.TXT",
                "     469  25%      352  14 Feb 25 13:17:34  TESTDAT2.TXT",
                "   81410  59%    33337  14 Feb 25 13:21:02  TESTDAT3.TXT",
                kRule, "   83888  58%    34909     3 files"})});
    // Crushed members: the whole archive goes to unar.
    cases.push_back(
        {FixturePath("PAK100.PAK"),
         Lines({kHead, kRule,
                "    2009  41%     1181  14 Feb 25 13:21:10  TESTDAT1.TXT",
                "     469  28%      336  14 Feb 25 13:17:34  TESTDAT2.TXT",
                "   81410  72%    22446  14 Feb 25 13:21:02  TESTDAT3.TXT",
                kRule, "   83888  71%    23963     3 files"})});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // Each archive goes to both programs, the ARC files to ZOO.EXE as well and the other way
    // round, and both must print the same bytes.
    for (const char* prog : {"ARC.EXE", "ZOO.EXE"}) {
      Result r = RunIn(d.path(), {kBuild + "/" + prog, "l", c.archive});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, c.listing) << prog;
    }
  }
  // A packed time is the local time it was stored in, whatever the host's
  // zone (unar's reading shifted it by the zone's offset).
  for (const char* tz : {"TZ=Asia/Tokyo", "TZ=America/New_York"}) {
    Result r = RunIn(d.path(), {kBuild + "/ARC.EXE", "l", "STORE.ARC"}, {tz});
    // Stops the test if a case was added or moved ahead of STORE.ARC, since the comparison below
    // would then use another archive's listing.
    ASSERT_EQ(cases[2].archive, d / "STORE.ARC");
    EXPECT_EQ(r.out, cases[2].listing) << tz;
  }
  // The layouts that show the method, for an ARC or ZOO under another name.
  Result pk = RunIn(d.path(), {kBuild + "/PKUNZIP.EXE", "-vb", "CRUN6.ARC"});
  // The method column holds seven characters, so "Crunched" loses its last letter.
  EXPECT_EQ(pk.out,
            Lines({" Length  Method    Size Ratio  Date      Time   Name",
                   "-------  ------- ------- ---  --------  -----  ----",
                   "   4000  Crunche    2529 37%  03-14-95  15:07  FILE_ID.DIZ",
                   "-------  ------- ------- ---  --------  -----  ----",
                   "   4000             2529 37%                          1"}));
  // This layout keeps one decimal: 2217 of 4013 bytes saves 44.75%, shown as 44.8% where the
  // listing above has 45%. The member that grew from 13 to 17 bytes shows 0.0%, not a negative
  // ratio.
  Result lha = RunIn(d.path(), {kBuild + "/LHA.EXE", "l", "/m-", "LZW.ZOO"});
  EXPECT_EQ(
      lha.out,
      Lines(
          {"Method         Original  Packed    Ratio  Date     Time      Name",
           "-------------- -------- -------- ------- -------- --------  ----",
           "LZW                4000    2200    45.0% 95-03-14 15:07:00  "
           "FILE_ID.DIZ",
           "LZW                  13      17     0.0% 95-03-14 15:07:00  A.TXT",
           "-------------- -------- -------- ------- -------- --------  ----",
           "     2files        4013    2217    44.8%"}));
}

class Collect : public arc::Sink {
 public:
  // Accepts everything, so when output ends early in the member limit test, it is the reader that
  // stopped and not the sink.
  bool Write(const char* p, std::size_t n) override {
    bytes.append(p, n);
    return true;
  }
  std::string bytes;
};

using Opener = std::unique_ptr<arc::Engine> (*)(const void*, std::size_t,
                                                std::string&);

// Opens, lists and extracts the first member; the reason of the first step
// that failed, or "" when all went well.
std::string Trouble(Opener open, const std::string& bytes,
                    std::string* out = nullptr) {
  std::string err;
  std::unique_ptr<arc::Engine> e = open(bytes.data(), bytes.size(), err);
  // The prefix names the step, so an expected reason also fixes where the damage must be noticed:
  // at opening, listing or extraction.
  if (!e) return "open: " + err;
  std::vector<arc::Member> ms;
  if (!e->List(ms, err)) return "list: " + err;
  // Keeps ms[0] below from being read out of an empty list.
  if (ms.empty()) return "no members";
  Collect sink;
  if (!e->Extract(ms[0], sink, err)) return "extract: " + err;
  // Set only on success; after a failure the caller's string is as it was, and the partial output
  // is dropped.
  if (out) *out = sink.bytes;
  return "";
}

// Writes v low byte first over four existing bytes: 42 becomes 2a 00 00 00. The string doesn't
// grow, so at + 3 must lie inside it.
void Set32(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(ArcZooReaders, RefuseDamageWithItsReason) {
  TempDir d;
  auto arc = [&](int method, const std::string& data) {
    testsupport::WriteArc(d / "T.ARC", {{"FILE_ID.DIZ", data}}, method);
    return ReadFile(d / "T.ARC");
  };
  // Two members, so that there is a second directory entry whose link can be turned back to the
  // first.
  auto zoo = [&](int method, const std::string& data) {
    testsupport::WriteZoo(d / "T.ZOO",
                          {{"FILE_ID.DIZ", data}, {"B.TXT", kHello}}, method);
    return ReadFile(d / "T.ZOO");
  };
  // Marker and method take 2 bytes, the name 13, the packed size 4, date and time 4, the CRC 2 and
  // the length 4: 29 in all. The CRC therefore starts at 23, the offset changed in a case below.
  constexpr std::size_t kArcData = 29;  // past the first header
  constexpr std::size_t kZooEntry = 42, kZooNext = kZooEntry + 6;
  constexpr std::size_t kZooCrc = kZooEntry + 18;
  struct Case {
    const char* what;
    Opener open;
    std::string bytes;
    std::string reason;
  };
  // Takes the string by value, so the sound archive it is given stays intact for the other cases.
  // at() throws if the offset lies outside it.
  auto with = [](std::string s, std::size_t at, char c) {
    s.at(at) = c;
    return s;
  };
  std::string stored = arc(2, kText), crunched = arc(6, kText);
  std::string lzw = zoo(1, kText);
  std::string loop = lzw, back = lzw;
  // The first entry's next field now holds 42, the entry's own offset; a reader that simply
  // followed it would go round for ever.
  Set32(loop, kZooNext, kZooEntry);
  // The second entry's next: back at the first.
  uint32_t second = static_cast<unsigned char>(lzw[kZooNext]) |
                    static_cast<unsigned char>(lzw[kZooNext + 1]) << 8;
  // Only the low two bytes of the offset were read above, enough while the second entry starts
  // below 65536. Its own next field lies 6 bytes in, as in the first entry.
  Set32(back, second + 6, kZooEntry);
  // A header built by hand. The name is a separate literal because an F straight after \x04 would
  // be taken as another hex digit, and its length is given because the two padding NULs would
  // otherwise end the string.
  std::string squeezed = "\x1a\x04" + std::string("FILE_ID.DIZ\0\0", 13);
  // Packed size 4, then six zero bytes for date, time and CRC, then an unpacked length of 16.
  squeezed += std::string("\x04\0\0\0\0\0\0\0\0\0\x10\0\0\0", 14);
  // The four data bytes: 2c 01 is the node count, 0x012c = 300, and far too few bytes follow for
  // that many nodes. 1a 00 closes the archive.
  squeezed += std::string("\x2c\x01\xfe\xff", 4) + std::string("\x1a\0", 2);
  std::string wide = with(arc(2, kText), 1, 8);
  // The data is still plain text under a method byte of 8; its first byte is read as the code
  // width.
  wide[kArcData] = 13;  // a crunch width other than ARC's 12 bits
  std::string pak = with(stored, 1, 10);
  std::string info = with(stored, 1, 20);  // ARC 6's information record
  std::string zoo7 = with(lzw, kZooEntry + 5, 7);
  std::string far_data = lzw;
  // The data now starts 10 bytes before the end of the file. The start is inside, but the packed
  // text is far longer than 10 bytes, so the check must cover the end of the data too.
  Set32(far_data, kZooEntry + 10, static_cast<uint32_t>(lzw.size()) - 10);
  // In the ARC cases, the last two bytes of `stored` are the end marker, so "xx" there stands
  // where the next header is looked for, and a cut at 2000 falls inside the 4000 bytes of data.
  std::vector<Case> cases = {
      {"no ARC at all", arc::OpenArcBuffer, "hello",
       "open: not an ARC archive"},
      {"a bad second header", arc::OpenArcBuffer,
       stored.substr(0, stored.size() - 2) + "xx",
       "open: damaged archive (truncated or bad header)"},
      {"data cut short", arc::OpenArcBuffer, stored.substr(0, 2000),
       "open: damaged archive (truncated or bad header)"},
      {"a stored CRC that does not match", arc::OpenArcBuffer,
       with(stored, 23, '\x55'), "extract: FILE_ID.DIZ: CRC error"},
      {"a crunched byte changed", arc::OpenArcBuffer,
       with(crunched, kArcData + 500, '\x33'),
       "extract: FILE_ID.DIZ: damaged or truncated data"},
      {"a squeeze tree of 300 nodes", arc::OpenArcBuffer, squeezed,
       "extract: FILE_ID.DIZ: damaged or truncated data"},
      {"a crunch width of 13", arc::OpenArcBuffer, wide,
       "extract: FILE_ID.DIZ: damaged or truncated data"},
      // Listed here; unar decodes it from the file.
      {"PAK's crushing in memory", arc::OpenArcBuffer, pak,
       "extract: FILE_ID.DIZ: method Crushed not read here"},
      {"another header type", arc::OpenArcBuffer, info,
       "open: " + std::string(arc::kNotReadHere)},
      {"no ZOO at all", arc::OpenZooBuffer, std::string(100, 'Z'),
       "open: not a ZOO archive"},
      {"an entry whose next is itself", arc::OpenZooBuffer, loop,
       "open: damaged archive (a directory entry points back)"},
      {"an entry whose next is the first", arc::OpenZooBuffer, back,
       "open: damaged archive (a directory entry points back)"},
      {"data past the end", arc::OpenZooBuffer, far_data,
       "open: damaged archive (truncated or bad header)"},
      {"an LZW CRC that does not match", arc::OpenZooBuffer,
       with(lzw, kZooCrc, '\x55'), "extract: FILE_ID.DIZ: CRC error"},
      {"method 7", arc::OpenZooBuffer, zoo7,
       "open: " + std::string(arc::kNotReadHere)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Trouble(c.open, c.bytes), c.reason);
  }
  // The sound archives the cases were made from.
  std::string got;
  // Shows that the refusals above come from the changes made and not from a reader that refuses
  // these archives anyway.
  EXPECT_EQ(Trouble(arc::OpenArcBuffer, crunched, &got), "");
  EXPECT_EQ(got, kText);
  EXPECT_EQ(Trouble(arc::OpenZooBuffer, lzw, &got), "");
  EXPECT_EQ(got, kText);
}

// A member of 1.5 MiB that packs to little: decoding stops at the member
// limit and the part is kept.
TEST(ArcZooReaders, StopAtTheMemberLimit) {
  TempDir d;
  const std::string big(arc::kMemberLimit + arc::kMemberLimit / 2, 'A');
  testsupport::WriteArc(d / "BIG.ARC", {{"BIG.TXT", big}}, 3);
  testsupport::WriteZoo(d / "BIG.ZOO", {{"BIG.TXT", big}}, 1);
  for (auto [name, open] :
       {std::pair<const char*, Opener>{"BIG.ARC", arc::OpenArcBuffer},
        {"BIG.ZOO", arc::OpenZooBuffer}}) {
    SCOPED_TRACE(name);
    std::string bytes = ReadFile(d / name), got;
    // The archive itself is well below the limit, so it is the unpacked size that reaches it.
    EXPECT_LT(bytes.size(), std::size_t{64} << 10);
    // Reaching the limit counts as success: no reason is given, though a third of the member is
    // left out.
    EXPECT_EQ(Trouble(open, bytes, &got), "");
    EXPECT_EQ(got, big.substr(0, arc::kMemberLimit));
  }
}

}  // namespace
