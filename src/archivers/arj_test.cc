// ARJ through arj: the member handed over is the one the name chose,
// whatever wildcards or case the stored names hold; archive names arj would
// read another way; the member limit; damaged and garbled members.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "engine.h"
#include "support/test_util.h"

namespace {

using namespace testutil;

// Adds each file to `archive` on its own: arj reads a name as a wildcard,
// against the disk and against the names already in the archive (which it
// replaces), so each file is packed alone and the parts are joined.
void AddAlone(const TempDir& src, const std::string& archive,
              const std::vector<std::pair<std::string, std::string>>& files,
              const std::vector<std::string>& flags = {}) {
  bool first = !std::filesystem::exists(src / archive);
  for (const auto& [name, content] : files) {
    WriteFile(src / name, content);
    std::string part = first ? archive : "PART.ARJ";
    std::vector<std::string> argv = {"/usr/bin/arj", "a", "-y"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(part);
    argv.push_back(name);
    ASSERT_TRUE(Tool(src.path(), argv)) << name;
    std::filesystem::remove(src / name);
    if (!first) {
      ASSERT_TRUE(Tool(src.path(), {"/usr/bin/arj", "j", "-y", archive, part}));
      std::filesystem::remove(src / part);
    }
    first = false;
  }
}

TEST(archiver_arj, TheChosenMemberWhateverTheNames) {
  TempDir src;
  AddAlone(src, "W.ARJ",
           {{"a*b.txt", "star"},
            {"a?b.txt", "query"},
            {"axb.txt", "lower"},
            {"AXB.TXT", "upper"},
            {"qx.txt", "qx"},
            {"sub/q?.txt", "sub query"}});
  Result l = RunIn(src.path(), {Prog("ARJ.EXE"), "l", "-y", "W.ARJ"});
  ASSERT_EQ(l.code, 0) << l.err;
  for (const char* n :
       {"a*b.txt", "a?b.txt", "axb.txt", "AXB.TXT", "qx.txt", "sub/q?.txt"})
    EXPECT_NE(l.out.find(n), std::string::npos) << n << "\n" << l.out;

  struct {
    const char* ask;
    const char* content;  // nullptr: refused
  } cases[] = {
      {"a*b.txt", "star"},     {"A?B.TXT", "query"}, {"axb.txt", "lower"},
      {"AXB.TXT", "lower"},  // the first whose name equals in any case
      {"q?.txt", "sub query"}, {"QX.TXT", "qx"},     {"a*", nullptr},
      {"*.*", nullptr},        {"?xb.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ask);
    TempDir cwd;
    Result r = RunIn(cwd.path(), {Prog("ARJ.EXE"), "e", "-y",
                                  src.path() + "\\W.ARJ", c.ask});
    if (!c.content) {
      EXPECT_NE(r.code, 0);
      EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(ListDir(cwd.path()), std::vector<std::string>{c.ask});
    EXPECT_EQ(ReadFile(cwd / c.ask), c.content);
  }
}

// arj adds ".arj" to a name without an extension and expands wildcards in
// an archive's name; neither may change which archive is read.
TEST(archiver_arj, ArchiveNamesArjWouldReadOtherwise) {
  TempDir src;
  AddAlone(src, "W.ARJ", {{"FILE_ID.DIZ", "the one\r\n"}});
  AddAlone(src, "xy.ARJ", {{"OTHER.TXT", "another archive\r\n"}});
  for (const char* name : {"FOOARJ", "x*.ARJ", "-y.ARJ", "x?.ARJ"})
    std::filesystem::copy_file(src / "W.ARJ", src / name);
  for (const char* name : {"FOOARJ", "x*.ARJ", "-y.ARJ", "x?.ARJ"}) {
    SCOPED_TRACE(name);
    Result l = RunIn(src.path(), {Prog("ARJ.EXE"), "l", "-y", name});
    ASSERT_EQ(l.code, 0) << l.err;
    EXPECT_NE(l.out.find("FILE_ID.DIZ"), std::string::npos) << l.out;
    EXPECT_EQ(l.out.find("OTHER.TXT"), std::string::npos) << l.out;
    TempDir cwd;
    Result e = RunIn(cwd.path(), {Prog("ARJ.EXE"), "e", "-y",
                                  src.path() + "\\" + name, "FILE_ID.DIZ"});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(ReadFile(cwd / "FILE_ID.DIZ"), "the one\r\n");
  }
}

TEST(archiver_arj, LimitDamageAndGarbling) {
  TempDir src;
  std::string text;
  for (int i = 0; text.size() <= arc::kMemberLimit; ++i)
    text += "Line " + std::to_string(i) + " of a long description\r\n";
  std::string exact = text.substr(0, arc::kMemberLimit);
  std::string over = text.substr(0, arc::kMemberLimit + 1);
  AddAlone(src, "BIG.ARJ", {{"EXACT.TXT", exact}, {"OVER.TXT", over}});
  AddAlone(src, "GARBLED.ARJ", {{"FILE_ID.DIZ", "secret\r\n"}}, {"-gpassword"});
  std::string gpl =
      ReadFile("/usr/share/common-licenses/GPL-3").substr(0, 3000);
  AddAlone(src, "M1.ARJ", {{"FILE_ID.DIZ", gpl}}, {"-m1"});
  std::string m1 = ReadFile(src / "M1.ARJ");
  std::string flipped = m1;
  flipped[m1.size() / 2] = static_cast<char>(flipped[m1.size() / 2] ^ 0x01);
  WriteFile(src / "FLIPPED.ARJ", flipped);

  // Exactly the limit comes out whole and checked; one byte more leaves the
  // limit's worth.
  for (const auto& [member, want] :
       {std::pair<std::string, std::string>{"EXACT.TXT", exact},
        {"OVER.TXT", exact}}) {
    TempDir cwd;
    Result r = RunIn(cwd.path(), {Prog("ARJ.EXE"), "e", "-y",
                                  src.path() + "\\BIG.ARJ", member});
    ASSERT_EQ(r.code, 0) << member << ": " << r.err;
    EXPECT_TRUE(ReadFile(cwd / member) == want) << member;
  }
  for (const auto& [archive, member] :
       {std::pair<std::string, std::string>{"FLIPPED.ARJ", "FILE_ID.DIZ"},
        {"GARBLED.ARJ", "FILE_ID.DIZ"}}) {
    SCOPED_TRACE(archive);
    TempDir cwd;
    Result r = RunIn(cwd.path(), {Prog("ARJ.EXE"), "e", "-y",
                                  src.path() + "\\" + archive, member});
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// The listing comes from the archive's headers: DOS and UNIX stamps, the
// method, directories; a damaged header refuses the whole archive.
TEST(archiver_arj, ListingFromTheHeaders) {
  TempDir src;
  std::string old;
  for (int i = 0; i < 50; ++i) old += "from 1994\r\n";
  WriteFile(src / "OLD.TXT", old);
  ASSERT_TRUE(Tool(src.path(),
                   {"/usr/bin/touch", "-d", "1994-06-15 13:45:30", "OLD.TXT"}));
  std::filesystem::create_directories(src / "DIR/SUB");
  ASSERT_TRUE(Tool(src.path(),
                   {"/usr/bin/arj", "a", "-y", "-2d", "DOS.ARJ", "OLD.TXT"}));
  ASSERT_TRUE(Tool(src.path(), {"/usr/bin/arj", "a", "-y", "-m0", "-a1", "-r",
                                "UNIX.ARJ", "OLD.TXT", "DIR"}));
  for (const auto& [archive, method] :
       {std::pair<std::string, std::string>{"DOS.ARJ", "Most"},
        {"UNIX.ARJ", "None"}}) {
    SCOPED_TRACE(archive);
    Result l = RunIn(src.path(), {Prog("ARJ.EXE"), "l", "-y", archive});
    ASSERT_EQ(l.code, 0) << l.err;
    bool crlf;
    std::vector<std::string> lines = DosLines(l.out, crlf);
    ASSERT_GE(lines.size(), 5u) << l.out;
    EXPECT_EQ(lines[2].substr(0, method.size()), method) << l.out;
    EXPECT_NE(lines[2].find("94-06-15 13:45:30  OLD.TXT"), std::string::npos)
        << l.out;
    if (archive == "UNIX.ARJ") {
      EXPECT_NE(l.out.find("<DIR>"), std::string::npos) << l.out;
      TempDir cwd;
      Result e = RunIn(cwd.path(), {Prog("ARJ.EXE"), "e", "-y",
                                    src.path() + "\\UNIX.ARJ", "SUB"});
      EXPECT_NE(e.code, 0);
      EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{});
    }
  }
  // A changed byte in a member's name fails its header's CRC.
  std::string d = ReadFile(src / "DOS.ARJ");
  std::size_t at = d.rfind("OLD.TXT");
  ASSERT_NE(at, std::string::npos);
  d[at] = 'N';
  WriteFile(src / "BADHDR.ARJ", d);
  Result l = RunIn(src.path(), {Prog("ARJ.EXE"), "l", "-y", "BADHDR.ARJ"});
  EXPECT_NE(l.code, 0);
  EXPECT_EQ(l.out, "");
}

}  // namespace

namespace {

// arj runs with no input, in a directory of its own, and cannot write more
// than the member limit: a stand-in reports what it finds.
TEST(archiver_arj, ArjRunsConfined) {
  TempDir src, cwd;
  std::string mark = src / "MARK";
  WriteFile(src / "arj",
            "#!/bin/sh\n"
            "{ readlink /proc/self/fd/0; pwd; } >\"$MARK\"\n"
            "head -c 3000000 /dev/zero >OUT.BIN\n"
            "stat -c %s OUT.BIN >>\"$MARK\"\n");
  ::chmod((src / "arj").c_str(), 0755);
  AddAlone(src, "A.ARJ", {{"FILE_ID.DIZ", "hello\r\n"}});
  Result r =
      RunIn(cwd.path(),
            {Prog("ARJ.EXE"), "e", "-y", src.path() + "\\A.ARJ", "FILE_ID.DIZ"},
            {"TULVEK_ARJ=" + (src / "arj"), "MARK=" + mark});
  EXPECT_NE(r.code, 0);  // 1 MiB where the member has 7 bytes
  EXPECT_EQ(ListDir(cwd.path()), std::vector<std::string>{});
  bool crlf;
  std::vector<std::string> got = DosLines(ReadFile(mark), crlf);
  ASSERT_EQ(got.size(), 3u) << ReadFile(mark);
  EXPECT_EQ(got[0], "/dev/null");
  EXPECT_NE(got[1], cwd.path());
  EXPECT_FALSE(std::filesystem::exists(got[1]));  // removed afterwards
  EXPECT_EQ(got[2], std::to_string(arc::kMemberLimit));
}

}  // namespace

namespace {

// The headers are read through a window of the archive: members whose
// headers and data lie past the first window's end are listed and come out
// whole, and an archive cut short there is refused.
TEST(archiver_arj, MembersPastTheFirstRead) {
  TempDir src;
  const std::string a = Noise(50000, 1), b = Noise(50000, 2);
  const std::string diz = "the last member\r\n";
  AddAlone(src, "BIG.ARJ", {{"A.BIN", a}, {"B.BIN", b}, {"FILE_ID.DIZ", diz}},
           {"-m0"});
  ASSERT_GT(std::filesystem::file_size(src / "BIG.ARJ"), 100000u);
  Result l = RunIn(src.path(), {Prog("ARJ.EXE"), "l", "-y", "BIG.ARJ"});
  ASSERT_EQ(l.code, 0) << l.err;
  for (const char* n : {"A.BIN", "B.BIN", "FILE_ID.DIZ"})
    EXPECT_NE(l.out.find(n), std::string::npos) << n << "\n" << l.out;
  for (const auto& [member, want] :
       {std::pair<std::string, std::string>{"B.BIN", b},
        {"FILE_ID.DIZ", diz}}) {
    TempDir cwd;
    Result e = RunIn(cwd.path(), {Prog("ARJ.EXE"), "e", "-y",
                                  src.path() + "\\BIG.ARJ", member});
    ASSERT_EQ(e.code, 0) << member << ": " << e.err;
    EXPECT_TRUE(ReadFile(cwd / member) == want) << member;
  }
  WriteFile(src / "CUT.ARJ", ReadFile(src / "BIG.ARJ").substr(0, 80000));
  Result cut = RunIn(src.path(), {Prog("ARJ.EXE"), "l", "-y", "CUT.ARJ"});
  EXPECT_NE(cut.code, 0);
  EXPECT_EQ(cut.out, "");
}

}  // namespace

namespace {

// arj gets no signal held off and the file-size signal at its default,
// whatever this program holds or ignores while it starts arj. A stand-in in
// perl reports them (a shell would clear the mask itself).
TEST(archiver_arj, ArjStartsWithSignalsLetIn) {
  TempDir src, cwd;
  std::string mark = src / "MARK";
  WriteFile(src / "arj",
            "#!/usr/bin/perl\n"
            "open(my $s, '<', '/proc/self/status') or die;\n"
            "open(my $m, '>', $ENV{MARK}) or die;\n"
            "while (<$s>) { print $m $_ if /^Sig(Blk|Ign):/ }\n");
  ::chmod((src / "arj").c_str(), 0755);
  AddAlone(src, "A.ARJ", {{"FILE_ID.DIZ", "hello\r\n"}});
  // Started with the file-size signal ignored.
  Result r =
      RunIn(cwd.path(),
            {"/bin/sh", "-c", "trap '' XFSZ; exec \"$0\" \"$@\"",
             Prog("ARJ.EXE"), "e", "-y", src.path() + "\\A.ARJ", "FILE_ID.DIZ"},
            {"TULVEK_ARJ=" + (src / "arj"), "MARK=" + mark});
  EXPECT_NE(r.code, 0);  // the stand-in writes no member
  bool crlf;
  std::vector<std::string> got = DosLines(ReadFile(mark), crlf);
  ASSERT_EQ(got.size(), 2u) << ReadFile(mark);
  EXPECT_EQ(got[0], "SigBlk:\t0000000000000000");
  ASSERT_EQ(got[1].rfind("SigIgn:\t", 0), 0u) << got[1];
  uint64_t ignored = std::stoull(got[1].substr(8), nullptr, 16);
  EXPECT_EQ(ignored & (uint64_t{1} << (SIGXFSZ - 1)), 0u) << got[1];
}

}  // namespace
