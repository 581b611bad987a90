// The listing layouts, read back by the rule Tulvek applies to the last line.

#include "listing.h"

#include <gtest/gtest.h>

#include <ctime>

#include "format.h"
#include "member.h"
#include "support/test_util.h"
#include "support/totals_reading.h"

namespace arc {
namespace {

using testutil::ReadTotals;
using testutil::Trim;
using Read = testutil::Totals;

// `n` members sharing `length` and `packed`.
std::vector<Member> Members(std::size_t n, uint64_t length, uint64_t packed) {
  std::vector<Member> ms(n);
  for (std::size_t i = 0; i < n; ++i) {
    ms[i].name = "M" + std::to_string(i) + ".TXT";
    ms[i].method = "Stored";
  }
  if (n > 0) {
    ms[0].length = length;
    ms[0].packed = packed;
  }
  return ms;
}

constexpr Personality kAll[] = {Personality::Pkunzip, Personality::Lha,
                                Personality::Arj,     Personality::Zoo,
                                Personality::Arc,     Personality::Unrar,
                                Personality::SevenZ,  Personality::Pak};

// UNRAR and 7Z list as PKUNZIP does, PAK as ARC does.
int RuleOf(Personality p) {
  switch (p) {
    case Personality::Pkunzip:
    case Personality::Unrar:
    case Personality::SevenZ:
      return 1;
    case Personality::Lha:
      return 2;
    case Personality::Arj:
      return 3;
    default:
      return 4;
  }
}

// The ratio as each personality writes it; LHA shows tenths.
std::string RatioText(Personality p, int r, const std::string& lha) {
  std::string d = std::to_string(r);
  switch (p) {
    case Personality::Pkunzip:
    case Personality::Unrar:
    case Personality::SevenZ:
      return (r < 10 ? " " : "") + d + "%";
    case Personality::Lha:
      return lha;
    case Personality::Arj:
      return std::string(r < 10 ? "  " : " ") + d + "%";
    default:
      return (r < 10 ? " " : "") + d + "% ";
  }
}

TEST(archiver_totals, ExampleFromThreeMembers) {
  std::vector<Member> ms = Members(3, 0, 0);
  ms[0].length = 500, ms[0].packed = 200;
  ms[1].length = 300, ms[1].packed = 150;
  ms[2].length = 151, ms[2].packed = 59;  // 951 bytes in 409: 57% saved
  Read r = ReadTotals(TotalsLine(Personality::Pkunzip, ms));
  EXPECT_EQ(r.rule, 1);
  EXPECT_EQ(r.length, "    951");
  EXPECT_EQ(r.count, "   3");
  EXPECT_EQ(r.ratio, "57%");
}

// Members without packed sizes of their own (a solid 7-Zip archive): the
// saving is the archive's length against the members' total, 20656 bytes
// for 2009 + 469 + 81410 in 7-Zip 4.65's archive of the fixture texts.
TEST(archiver_totals, NoPackedSizesTakeTheArchiveLength) {
  std::vector<Member> ms = Members(3, 0, 0);
  ms[0].length = 2009, ms[1].length = 469, ms[2].length = 81410;
  for (Member& m : ms) m.packed_known = false;
  for (Personality p : {Personality::SevenZ, Personality::Pak}) {
    Read r = ReadTotals(TotalsLine(p, ms, 20656));
    EXPECT_EQ(Trim(r.length), "83888");
    EXPECT_EQ(Trim(r.count), "3");
    EXPECT_EQ(Trim(r.ratio), "75%");
  }
  // One member that has a packed size does not make the others' known.
  ms[0].packed_known = true, ms[0].packed = 10;
  EXPECT_EQ(ReadTotals(TotalsLine(Personality::SevenZ, ms, 20656)).ratio,
            "75%");
  // An archive larger than its members saved nothing.
  EXPECT_EQ(ReadTotals(TotalsLine(Personality::SevenZ, ms, 90000)).ratio,
            " 0%");
}

// Every personality's line is read by its own rule, and by no earlier one,
// across counts, lengths and ratios at the edges of their fields.
TEST(archiver_totals, EachPersonalityReadByItsOwnRule) {
  struct Case {
    std::size_t count;
    uint64_t length, packed;
    std::string length_text;  // as read, blanks trimmed
    std::string count_text;
    int ratio;
    std::string lha;
  } cases[] = {
      {0, 0, 0, "0", "0", 0, " 0.0%"},
      {1, 2, 2, "2", "1", 0, " 0.0%"},
      {1, 100, 150, "100", "1", 0, " 0.0%"},  // grew: nothing saved
      {2, 1000, 950, "1000", "2", 5, " 5.0%"},
      {3, 951, 409, "951", "3", 57, "57.0%"},
      {1, 1000, 0, "1000", "1", 99, "99.9%"},  // all saved clamps to 99
      {12, 9999999, 10, "9999999", "12", 99, "99.9%"},
      {1, 10000000, 5000000, "9765K", "1", 50, "50.0%"},
      {9999, 1073741824, 1042051, "1024M", "9999", 99, "99.9%"},
      {40000, 50ull << 30, 0, "51200M", "9999", 99, "99.9%"},
      {1, 18092, 7004, "18092", "1", 61, "61.3%"},
  };
  for (Personality p : kAll) {
    for (const Case& c : cases) {
      std::vector<Member> ms = Members(c.count, c.length, c.packed);
      std::string line = TotalsLine(p, ms);
      SCOPED_TRACE(line);
      Read r = ReadTotals(line);
      ASSERT_EQ(r.rule, RuleOf(p));
      EXPECT_EQ(Trim(r.length), c.length_text);
      EXPECT_EQ(Trim(r.count), c.count_text);
      EXPECT_EQ(r.ratio, RatioText(p, c.ratio, c.lha));
    }
  }
}

// LHA's tenths: the packed share is cut, never rounded up, and the saving
// stays within five columns.
TEST(archiver_totals, LhaRatioInTenths) {
  struct Case {
    uint64_t length, packed;
    const char* ratio;
  } cases[] = {
      {18092, 7004, "61.3%"},  // 38.71% packed: 61.3% saved
      {18092, 7518, "58.5%"}, {1000, 995, " 0.5%"},  {1000, 999, " 0.1%"},
      {1000, 1, "99.9%"},     {1000000, 1, "99.9%"}, {1000, 1000, " 0.0%"},
      {3, 2, "33.4%"},
  };
  for (const Case& c : cases) {
    Read r = ReadTotals(
        TotalsLine(Personality::Lha, Members(1, c.length, c.packed)));
    EXPECT_EQ(r.rule, 2);
    EXPECT_EQ(r.ratio, c.ratio) << c.length << " " << c.packed;
  }
}

TEST(archiver_totals, FitNumberKeepsSevenColumns) {
  EXPECT_EQ(FitNumber(0, 7), "0");
  EXPECT_EQ(FitNumber(9999999, 7), "9999999");
  EXPECT_EQ(FitNumber(10000000, 7), "9765K");
  EXPECT_EQ(FitNumber(1023999999, 7), "999999K");
  EXPECT_EQ(FitNumber(1024000000, 7), "976M");
  EXPECT_EQ(FitNumber(10ull << 30, 7), "10240M");
}

TEST(archiver_totals, SavedPercentRounds) {
  EXPECT_EQ(SavedPercent(0, 0), 0);
  EXPECT_EQ(SavedPercent(0, 10), 0);
  EXPECT_EQ(SavedPercent(100, 100), 0);
  EXPECT_EQ(SavedPercent(100, 101), 0);
  EXPECT_EQ(SavedPercent(1000, 995), 1);  // 0.5 rounds up
  EXPECT_EQ(SavedPercent(1000, 996), 0);
  EXPECT_EQ(SavedPercent(18092, 7004), 61);
  EXPECT_EQ(SavedPercent(1000, 1), 99);  // 99.9 rounds to 100: clamped
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find("\r\n", at);
    if (e == std::string::npos) {
      ADD_FAILURE() << "line without CR LF at " << at;
      break;
    }
    out.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

TEST(archiver_listing, OneLinePerMemberWithItsWholeName) {
  std::vector<Member> ms = Members(3, 10, 5);
  ms[0].name = "DOCS/FILE_ID.DIZ";
  ms[1].name = std::string("EVIL\r\nFILE_ID.DIZ\x1b\x7f", 20);
  ms[2].name = "README";
  for (Personality p : kAll) {
    std::string text = FormatListing(p, ms);
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(),
              ms.size() + 4);  // header, rule, members, rule, totals
    EXPECT_NE(lines[2].find("DOCS/FILE_ID.DIZ"), std::string::npos);
    EXPECT_NE(lines[3].find("EVIL??FILE_ID.DIZ??"), std::string::npos);
    EXPECT_NE(lines[4].find("README"), std::string::npos);
    EXPECT_EQ(ReadTotals(lines.back()).rule, RuleOf(p));
    // Only member lines name members.
    for (std::size_t i :
         {std::size_t{0}, std::size_t{1}, lines.size() - 2, lines.size() - 1})
      for (const char* name : {"FILE_ID.DIZ", "README", "DESC.SDI", "GPL-2"}) {
        std::string up = lines[i];
        for (char& c : up)
          c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(up.find(name), std::string::npos) << lines[i];
      }
  }
}

// A member's stamp in each layout: the local date and time its columns
// show, and blanks where the stamp is unknown.
TEST(archiver_listing, MemberStampInEachLayout) {
  struct tm when {};
  when.tm_year = 93;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  when.tm_isdst = -1;
  std::vector<Member> ms = Members(2, 10, 5);
  ms[0].mtime = static_cast<int64_t>(std::mktime(&when));
  ms[1].mtime = -1;
  struct Case {
    Personality p;
    std::size_t col;  // where the stamp starts, from 1
    const char* shown;
  };
  const Case cases[] = {
      {Personality::Pkunzip, 31, "12-31-93  23:59"},
      {Personality::Lha, 42, "93-12-31 23:59:58"},
      {Personality::Arj, 42, "93-12-31 23:59:58"},
      {Personality::Zoo, 25, "31 Dec 93 23:59:58"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Lines(FormatListing(c.p, ms));
    ASSERT_EQ(lines.size(), ms.size() + 4);
    std::string shown = c.shown;
    EXPECT_EQ(lines[2].substr(c.col - 1, shown.size()), shown) << lines[2];
    EXPECT_EQ(lines[3].substr(c.col - 1, shown.size()),
              std::string(shown.size(), ' '))
        << lines[3];
  }
}

TEST(archiver_members, SelectsByWholeNameThenLastComponent) {
  std::vector<Member> ms(4);
  ms[0].name = "a/readme.txt";
  ms[1].name = "b\\README.TXT";
  ms[2].name = "README.TXT/x";
  ms[3].name = "Readme.Txt";
  EXPECT_EQ(SelectMember(ms, "README.TXT"), &ms[3]);  // whole name first
  EXPECT_EQ(SelectMember(ms, "a/README.txt"), &ms[0]);
  ms.pop_back();
  EXPECT_EQ(SelectMember(ms, "readme.txt"), &ms[0]);  // then first by last part
  EXPECT_EQ(SelectMember(ms, "x"), &ms[2]);
  EXPECT_EQ(SelectMember(ms, "readme"), nullptr);
  EXPECT_EQ(SelectMember(ms, ""), nullptr);
}

TEST(archiver_members, PlainFileNames) {
  for (const char* ok : {"FILE_ID.DIZ", "a", "...x", "x..y"})
    EXPECT_TRUE(IsPlainFileName(ok)) << ok;
  for (const char* bad :
       {"", ".", "..", "../x", "a/b", "a\\b", "C:x", "/etc/passwd"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST(archiver_format, TellsFormatByContent) {
  using namespace std::string_literals;
  EXPECT_EQ(DetectFormat("PK\x03\x04rest"s), Format::Zip);
  EXPECT_EQ(DetectFormat("PK\x05\x06"s + std::string(18, '\0')), Format::Zip);
  EXPECT_EQ(DetectFormat("\x20\x00-lh5-"s), Format::Lzh);
  EXPECT_EQ(DetectFormat("\x20\x00-lzs-"s), Format::Lzh);
  EXPECT_EQ(DetectFormat("\x20\x00-lhd-"s), Format::Lzh);
  EXPECT_EQ(DetectFormat("\x60\xea\x20"s), Format::Arj);
  EXPECT_EQ(DetectFormat("\x1a\x02name"s), Format::Arc);
  EXPECT_EQ(DetectFormat("ZOO 2.10 Archive.\x1a\0\0\xdc\xa7\xc4\xfd"s),
            Format::Zoo);
  EXPECT_EQ(DetectFormat("Rar!\x1a\x07\x00"s), Format::Rar);
  EXPECT_EQ(DetectFormat("Rar!\x1a\x07\x01\x00"s), Format::Rar);  // RAR 5
  EXPECT_EQ(DetectFormat("7z\xbc\xaf\x27\x1c\x00\x04"s), Format::SevenZip);
  EXPECT_EQ(DetectFormat("7z\xbc\xaf\x27"s), Format::Other);
  EXPECT_EQ(DetectFormat(""s), Format::Other);
  EXPECT_EQ(DetectFormat("PK"s), Format::Other);
  EXPECT_EQ(DetectFormat("MZ\x90\0"s), Format::Other);
}

}  // namespace
}  // namespace arc
