// The file list kept by whole runs: entries written from real archives,
// old entries kept or replaced, and a list that survives a killed run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// --- A ZIP archive of stored members ----------------------------------------

uint32_t Crc32(const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string StoredZip(
    const std::vector<std::pair<std::string, std::string>>& members) {
  const uint32_t time = (12u << 11),
                 date = ((1995u - 1980u) << 9) | (2u << 5) | 1u;
  std::string out, central;
  for (const auto& [name, data] : members) {
    uint32_t offset = uint32_t(out.size()), crc = Crc32(data);
    uint32_t n = uint32_t(data.size());
    Put32(out, 0x04034b50);
    for (uint32_t v : {10u, 0u, 0u, time, date}) Put16(out, v);
    for (uint32_t v : {crc, n, n}) Put32(out, v);
    Put16(out, uint32_t(name.size()));
    Put16(out, 0);
    out += name + data;
    Put32(central, 0x02014b50);
    for (uint32_t v : {20u, 10u, 0u, 0u, time, date}) Put16(central, v);
    for (uint32_t v : {crc, n, n}) Put32(central, v);
    for (uint32_t v : {uint32_t(name.size()), 0u, 0u, 0u, 0u})
      Put16(central, v);
    Put32(central, 0);
    Put32(central, offset);
    central += name;
  }
  uint32_t cd_offset = uint32_t(out.size());
  out += central;
  Put32(out, 0x06054b50);
  for (uint32_t v :
       {0u, 0u, uint32_t(members.size()), uint32_t(members.size())})
    Put16(out, v);
  Put32(out, uint32_t(central.size()));
  Put32(out, cd_offset);
  Put16(out, 0);
  return out;
}

// --- The file area -----------------------------------------------------------

const std::string C(14, ' ');  // indentation of continuation lines

std::string N(const std::string& name) {
  return name + std::string(13 - name.size(), ' ');
}

const std::string kSuputil =
    "Super Utility 2\r\n-----\r\nA tool that does many things.\r\n\r\n"
    "Shareware.\r\n";

class filelistRun : public testing::Test {
 protected:
  void SetUp() override {
    prog_ = InstallCopy(tmp_ / "prog");
    mkdir(Area().c_str(), 0755);
    opt_.cwd = Area();
  }
  std::string Area() const { return tmp_ / "area"; }
  std::string At(const std::string& name) const { return Area() + "/" + name; }
  void Cfg(const std::string& text) {
    WriteFile(tmp_ / "prog/TULVEK.CFG", text);
  }
  void Zip(const std::string& name, const std::string& diz) {
    WriteFile(At(name),
              StoredZip({{"README.TXT", "read me\r\n"}, {"FILE_ID.DIZ", diz}}));
  }
  Result Tulvek(std::vector<std::string> args = {}) {
    args.insert(args.begin(), prog_);
    return testsupport::Run(args, opt_);
  }
  std::string List() { return ReadFile(At("FILES.BBS")); }
  TempDir tmp_;
  std::string prog_;
  Options opt_;
};

TEST_F(filelistRun, Example1FromARealArchive) {
  Zip("SUPUTIL.ZIP", kSuputil);
  Result r = Tulvek();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(
      r.out.find(
          " Now...processing... SUPUTIL.ZIP\r\n"
          "...FILE_ID.DIZ found in SUPUTIL.ZIP and added to FILES.BBS\r\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(List(), "SUPUTIL.ZIP  Super Utility 2\r\n" + C +
                        "A tool that does many things.\r\n" + C +
                        "Shareware.\r\n" + C + "\r\n");
  EXPECT_FALSE(Exists(At("T")));
  EXPECT_FALSE(Exists(At("FBBS.$$$")));
  EXPECT_FALSE(Exists(At("FBBS.$$2")));
}

TEST_F(filelistRun, Example2ReplacesInPlaceWithTheOldCounter) {
  Cfg("DLCOUNTER [00]\r\n");
  const std::string other =
      "OTHER.ZIP    Another file\r\n" + C + "second line of it\r\n";
  const std::string next = "NEXT.ZIP     Next file\r\n";
  WriteFile(At("FILES.BBS"), other + "SUPUTIL.ZIP  [07] Old description\r\n" +
                                 C + "old second line\r\n" + next);
  Zip("SUPUTIL.ZIP", kSuputil);
  Result r = Tulvek({"/A", "SUPUTIL.ZIP"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::string head = other + "SUPUTIL.ZIP  [07] Super Utility 2\r\n" + C +
                     "A tool that does many things.\r\n" + C +
                     "Shareware.\r\n" + C + "Len:";
  std::string list = List();
  EXPECT_EQ(list.substr(0, head.size()), head) << list;
  EXPECT_EQ(list.substr(list.size() - next.size()), next) << list;
}

// A list written on DOS names the area's files in upper case; on Linux the
// files may be lower case. The old entry is found (its counter carried
// over), the new one has the file's own name, and a never-process pattern
// excludes a file in any case.
TEST_F(filelistRun, NamesMatchInAnyLetterCase) {
  Cfg("DLCOUNTER [00]\r\nDONTADOPT = *.GIF\r\n");
  const std::string other = "OTHER.ZIP    Another file\r\n";
  const std::string next = "NEXT.ZIP     Next file\r\n";
  WriteFile(At("FILES.BBS"), other + "SUPUTIL.ZIP  [07] Old description\r\n" +
                                 C + "old second line\r\n" + next);
  Zip("suputil.zip", kSuputil);
  WriteFile(At("next.zip"), StoredZip({{"README.TXT", "no description"}}));
  WriteFile(At("pic.gif"), "GIF89a");
  const std::string want = other + "suputil.zip  [07] Super Utility 2\r\n" + C +
                           "A tool that does many things.\r\n" + C +
                           "Shareware.\r\n" + C + "\r\n" + next;
  Result r = Tulvek({"*.?I?"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("pic.gif"), std::string::npos) << r.out;
  EXPECT_EQ(List(), want);
  // Every file is listed now, whatever its case: /N passes over them all.
  r = Tulvek({"/N", "*.?I?"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("processing"), std::string::npos) << r.out;
  EXPECT_EQ(List(), want);
}

TEST_F(filelistRun, AddToTopPutsTheArchiveHandledLastFirst) {
  Zip("B.ZIP", "About B\r\n");
  Zip("A.ZIP", "About A\r\n");
  WriteFile(At("FILES.BBS"), "; header\r\n");
  Result r = Tulvek({"/F", "?.ZIP"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(List(), N("B.ZIP") + "About B\r\n" + C + "\r\n" + N("A.ZIP") +
                        "About A\r\n" + C + "\r\n; header\r\n");
}

TEST_F(filelistRun, ListedEntryWithoutDescriptionStaysByteForByte) {
  const std::string list =
      "X.TXT        [5] hand-written\r\n" + C + "more\r\n\x1a";
  WriteFile(At("FILES.BBS"), list);
  WriteFile(At("X.TXT"), "x");
  WriteFile(At("X.ZIP"), StoredZip({{"README.TXT", "no description here"}}));
  std::string both = "X.TXT        [5] hand-written\r\n" + C + "more\r\n" +
                     N("X.ZIP") + " File imported by TULVEK v0.9\r\n";
  Result r = Tulvek({"X.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(List(), list);
  r = Tulvek({"X.*"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(List(), both);
}

// --- A run killed while it rewrites a large list -----------------------------

// A run is killed at each commit of the new list, held just before the new
// list takes the old one's place and just after: the list is then the one
// before that commit or the one after it, whole.
TEST_F(filelistRun, KilledRunLeavesTheOldOrANewListWhole) {
  std::string old;
  for (int i = 0; i < 200000; ++i) {
    old += "F" + std::to_string(100000 + i) + ".ZIP  entry " +
           std::to_string(i) + "\r\n";
  }
  const int kArchives = 4;
  std::vector<std::string> states = {old};  // the list after k archives
  for (int k = 0; k < kArchives; ++k) {
    std::string name = "K" + std::to_string(k) + ".TXT";
    WriteFile(At(name), "k");
    states.push_back(states.back() + N(name) +
                     " File imported by TULVEK v0.9\r\n");
  }
  struct Point {
    const char* name;
    int after;  // archives the list holds when killed at commit k: k - after
  } points[] = {{"list-compare", 1}, {"list-written", 0}};
  // A checkpoint after every entry: one commit for each archive.
  opt_.env["TULVEK_TEST_CHECKPOINT_MS"] = "0";
  for (const Point& p : points) {
    for (int commit = 1; commit <= kArchives; ++commit) {
      SCOPED_TRACE(std::string(p.name) + " of commit " +
                   std::to_string(commit));
      // After a kill the work directory and the unfinished new list stay.
      fs::remove_all(At("T"));
      for (const auto& e : fs::directory_iterator(Area())) {
        if (e.path().filename().string().rfind(".FILES.BBS.new-", 0) == 0)
          fs::remove(e.path());
      }
      WriteFile(At("FILES.BBS"), old);
      TempDir sync;
      Options o = opt_;
      for (auto& [k, v] : PauseAt(sync.path(), p.name)) o.env[k] = v;
      Background run({prog_, "K*.TXT"}, o);
      for (int i = 1; i < commit; ++i) {
        ASSERT_TRUE(Reached(sync.path(), p.name)) << i;
        Release(sync.path(), p.name);
      }
      ASSERT_TRUE(Reached(sync.path(), p.name));
      kill(run.pid(), SIGKILL);
      EXPECT_EQ(run.Wait().exit_code, 128 + SIGKILL);
      std::string now = List();
      EXPECT_TRUE(now == states[std::size_t(commit - p.after)])
          << "list of " << now.size() << " bytes";
    }
  }
}

}  // namespace
