// The LZH and ZOO writers checked against the readers the program meets in
// practice (unar's lsar, lhasa's lha) and against archives made by the
// period archivers.
#include "support/arcwriter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/harness.h"

namespace testsupport {
namespace {

std::string Fixture(const std::string& name) {
  return ReadFile(FixturePath(name));
}

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  return s;
}

std::vector<Member> SampleMembers() {
  return {
      {"FILE_ID.DIZ", "\xDB\xB2\xB1\xB0 DEMO \xC4\xCD\r\nSecond line\r\n"},
      {"SUB\\DESC.SDI", "In a directory\r\n",
       DosTime(1994, 12, 31, 23, 59, 58)},
      {"EMPTY.TXT", ""},
      {"A/B/BIN.DAT", AllBytes() + AllBytes()},
  };
}

struct Case {
  const char* label;
  const char* file;
  void (*write)(const std::string&, const std::vector<Member>&);
};

const Case kCases[] = {
    {"lzh_level0", "T.LZH", [](auto& p, auto& m) { WriteLzh(p, m, 0); }},
    {"lzh_level1", "T.LZH", [](auto& p, auto& m) { WriteLzh(p, m, 1); }},
    {"zoo", "T.ZOO", [](auto& p, auto& m) { WriteZoo(p, m); }},
};

class ReadByUnar : public testing::TestWithParam<Case> {};

TEST_P(ReadByUnar, ListsAndExtractsEveryMember) {
  TempDir dir;
  const std::string arc = dir / GetParam().file;
  std::vector<Member> members = SampleMembers();
  if (std::string(GetParam().file) == "T.ZOO")
    members.push_back({"LongFileName.text", "long\n"});
  GetParam().write(arc, members);

  Result list = testsupport::Run({"/usr/bin/lsar", "-j", arc});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  auto json = nlohmann::json::parse(list.out);
  const auto& contents = json.at("lsarContents");
  ASSERT_EQ(contents.size(), members.size()) << list.out;
  const std::vector<std::string> names = {"FILE_ID.DIZ", "SUB/DESC.SDI",
                                          "EMPTY.TXT", "A/B/BIN.DAT",
                                          "LongFileName.text"};
  const std::vector<std::string> dates = {
      "1995-03-14 15:07:00 +0000", "1994-12-31 23:59:58 +0000",
      "1995-03-14 15:07:00 +0000", "1995-03-14 15:07:00 +0000",
      "1995-03-14 15:07:00 +0000"};
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const auto& e = contents[i];
    EXPECT_EQ(e.at("XADFileName"), names[i]);
    EXPECT_EQ(e.at("XADFileSize"), members[i].data.size());
    EXPECT_EQ(e.at("XADLastModificationDate"), dates[i]);

    Result x = testsupport::Run(
        {"/usr/bin/unar", "-q", "-o", "-", "-i", arc, std::to_string(i)});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(x.out, members[i].data);
  }

  // Tests every member's CRC.
  Result test = testsupport::Run({"/usr/bin/lsar", "-t", arc});
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
  EXPECT_NE(test.out.find(std::to_string(members.size()) + " passed, 0 failed"),
            std::string::npos)
      << test.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadByUnar, testing::ValuesIn(kCases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

// lhasa checks the header checksum and the level 1 header CRC as it reads.
// It shows all-upper-case MS-DOS names in lower case and matches member
// names against that form.
TEST(LzhWriter, LhasaListsTestsAndPrints) {
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    TempDir dir;
    const std::string arc = dir / "T.LZH";
    const auto members = SampleMembers();
    WriteLzh(arc, members, level);

    Result l = testsupport::Run({"/usr/bin/lha", "l", arc});
    ASSERT_EQ(l.exit_code, 0) << l.err;
    for (const char* name :
         {"file_id.diz", "sub/desc.sdi", "empty.txt", "a/b/bin.dat"})
      EXPECT_NE(l.out.find(name), std::string::npos) << name << "\n" << l.out;
    EXPECT_NE(l.out.find("Mar 14  1995"), std::string::npos) << l.out;

    Result t = testsupport::Run({"/usr/bin/lha", "t", arc});
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    EXPECT_EQ(t.err, "");

    Result p = testsupport::Run({"/usr/bin/lha", "pq", arc, "file_id.diz"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(p.out, members[0].data);
    p = testsupport::Run({"/usr/bin/lha", "pq", arc, "a/b/bin.dat"});
    EXPECT_EQ(p.out, members[3].data);
  }
}

// SUBDIR.LZH was written by LHA 2.55e for DOS: level 1, the directory in
// an extended header, a header CRC header after it.
TEST(LzhWriter, SameBytesAsLha255) {
  SKIP_WITHOUT_FIXTURES("SUBDIR.LZH");
  TempDir dir;
  WriteLzh(dir / "SUBDIR.LZH", {{"SUBDIR\\SUBDIR2\\HELLO.TXT", "hello world\n",
                                 DosTime(2010, 1, 1, 0, 0, 0)}});
  EXPECT_EQ(ReadFile(dir / "SUBDIR.LZH"), Fixture("SUBDIR.LZH"));
}

// TWO.ZOO was written by zoo 2.10 on Unix; its entries differ from ours in
// the time zone, system and attributes and in junk after the short names,
// but the archive header and the chain of entries and data must match.
TEST(ZooWriter, SameLayoutAsZoo210) {
  SKIP_WITHOUT_FIXTURES("TWO.ZOO");
  TempDir dir;
  const std::string two = Fixture("TWO.ZOO");
  ASSERT_EQ(two.size(), 244u);
  WriteZoo(dir / "TWO.ZOO", {{"t.txt", "42"}, {"t2.txt", "42"}});
  const std::string ours = ReadFile(dir / "TWO.ZOO");
  ASSERT_EQ(ours.size(), two.size());
  EXPECT_EQ(ours.substr(0, 42), two.substr(0, 42));  // archive header
  for (std::size_t entry : {0x2Au, 0x73u, 0xBCu}) {
    SCOPED_TRACE(entry);
    // Tag, type, method, next and data offsets.
    EXPECT_EQ(ours.substr(entry, 14), two.substr(entry, 14));
    // CRC and sizes.
    EXPECT_EQ(ours.substr(entry + 18, 10), two.substr(entry + 18, 10));
  }
  EXPECT_EQ(ours.substr(0x6C, 7), two.substr(0x6C, 7));  // leader and data
  EXPECT_EQ(ours.substr(0xBC), two.substr(0xBC));        // end of the chain
}

TEST(Crc16, CheckValue) {
  EXPECT_EQ(Crc16("123456789"), 0xBB3D);
  EXPECT_EQ(Crc16(""), 0);
}

}  // namespace
}  // namespace testsupport
