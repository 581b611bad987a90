// RAR and PAK through the built archivers: listings read from the block
// headers, members extracted through one program at most, on the period
// fixtures and on RAR 2.9 and RAR 5 archives written here.

#include <gtest/gtest.h>
#include <zlib.h>

#include "archiver_made_test.h"
#include "support/test_util.h"

namespace {

using namespace testutil;
using archtest::archiver_made;
using archtest::LsarPacked;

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

}  // namespace
