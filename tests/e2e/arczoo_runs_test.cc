// Whole runs over ARC and ZOO archives in every method their programs
// wrote, read by the archivers' own readers: each archive's description
// comes into the list with its true statistics, the same in the worker and
// through the programs started one by one. The squeezed member is one unar
// fails on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/arcwriter.h"
#include "support/area.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Figures;
using testsupport::MustRun;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::TrueFigures;
using testsupport::WriteFile;

// A description of few distinct letters, which arc squeezes.
std::string SkewedDiz() {
  const char kPick[] = "aaaaaaaabbbbccdefgh";
  std::string d;
  uint32_t seed = 5;
  for (int line = 0; line < 8; ++line) {
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1103515245u + 12345u;
      d += kPick[(seed >> 16) % 19];
    }
    d += "\r\n";
  }
  return d;
}

// Long enough to pack smaller than it is: lsar, which gives the true
// figures, takes an ARC whose member grew for no archive.
std::string Diz(const std::string& what) {
  std::string d = what + " demo archive, version 1.0\r\n";
  for (int i = 0; i < 5; ++i)
    d += "It packs a text file that says a lot, and says it again.\r\n";
  return d;
}

const std::string kText = [] {
  std::string t;
  for (int i = 0; i < 80; ++i)
    t += "All work and no play makes a dull sysop, line " + std::to_string(i) +
         ".\r\n";
  return t;
}();

std::string MethodOf(const std::string& archive) {
  Result r = testsupport::Run({"/usr/bin/lsar", "-j", archive});
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (!j.is_object() || !j.contains("lsarContents")) return "";
  return j["lsarContents"].at(0).value("XADCompressionName", "");
}

struct Expect {
  std::string archive;
  std::string method;  // as lsar names the first member's
  std::string diz;     // the description the list must show
};

// The area: Debian's arc's squeezed, crunched and squashed members, ARC 5's
// crunching and zoo's LZW from the tests' writer, zoo 2.10's archive and,
// where ../shared is at hand, ARC 6.01's.
std::vector<Expect> MakeArea(const std::string& work, const std::string& area) {
  fs::create_directories(work);
  fs::create_directories(area);
  std::vector<Expect> e;
  auto arc = [&](const std::string& archive, const std::string& flags,
                 const std::string& diz, const std::string& method) {
    std::string stage = work + "/" + archive;
    fs::create_directories(stage);
    WriteFile(stage + "/FILE_ID.DIZ", diz);
    WriteFile(stage + "/README.TXT", kText);
    MustRun(stage, {"/usr/bin/arc", flags, area + "/" + archive, "FILE_ID.DIZ",
                    "README.TXT"});
    e.push_back({archive, method, diz});
  };
  arc("SQUEEZE.ARC", "a", SkewedDiz(), "Squeezed");
  arc("CRUNCH8.ARC", "a", Diz("Crunched"), "Crunched (LZW)");
  arc("SQUASH.ARC", "aq", Diz("Squashed"), "Squashed");
  const std::pair<int, const char*> kOurs[] = {
      {5, "Crunched (no packing)"}, {6, "Crunched"}, {7, "Crunched (fast)"}};
  for (const auto& [method, name] : kOurs) {
    std::string archive = "CRUNCH" + std::to_string(method) + ".ARC";
    std::string diz = Diz(std::string("ARC ") + name);
    testsupport::WriteArc(area + "/" + archive,
                          {{"FILE_ID.DIZ", diz}, {"README.TXT", kText}},
                          method);
    e.push_back({archive, name, diz});
  }
  testsupport::WriteZoo(
      area + "/LZW.ZOO",
      {{"FILE_ID.DIZ", Diz("ZOO LZW")}, {"README.TXT", kText}}, 1);
  e.push_back({"LZW.ZOO", "LZW", Diz("ZOO LZW")});
  fs::copy_file(testsupport::FixturePath("TWO.ZOO"), area + "/TWO.ZOO");
  e.push_back({"TWO.ZOO", "None", "42"});
  fs::copy_file(testsupport::FixturePath("ARC601.ARC"), area + "/ARC601.ARC");
  e.push_back({"ARC601.ARC", "Crunched (LZW)",
               ReadFile(testsupport::FixturePath("TESTDAT2.TXT"))});
  return e;
}

// The list's entry for `name`: its line and the continuation lines.
std::vector<std::string> EntryOf(const std::string& list,
                                 const std::string& name) {
  std::vector<std::string> lines, entry;
  for (std::size_t p = 0; p < list.size();) {
    std::size_t e = list.find("\r\n", p);
    lines.push_back(list.substr(p, e - p));
    p = e == std::string::npos ? list.size() : e + 2;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(name + " ", 0) != 0) continue;
    entry.push_back(lines[i]);
    while (i + 1 < lines.size() && lines[i + 1].rfind(" ", 0) == 0)
      entry.push_back(lines[++i]);
  }
  return entry;
}

std::vector<std::string> DizLines(const std::string& diz) {
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < diz.size();) {
    std::size_t e = diz.find_first_of("\r\n", p);
    if (e == std::string::npos) e = diz.size();
    lines.push_back(diz.substr(p, e - p));
    p = diz.find_first_not_of("\r\n", e);
    if (p == std::string::npos) break;
  }
  return lines;
}

class ArcZooRun : public ::testing::TestWithParam<bool> {};

TEST_P(ArcZooRun, EveryMethodGivesItsDescriptionAndTrueFigures) {
  SKIP_WITHOUT_FIXTURES("TWO.ZOO", "ARC601.ARC", "TESTDAT2.TXT");
  const bool started = GetParam();
  TempDir d;
  std::string area = d / "area";
  std::vector<Expect> want = MakeArea(d / "work", area);
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG",
            "SEARCHFOR = TESTDAT2.TXT\r\nSEARCHFOR = t2.txt\r\n"
            "MAXLINES = 30\r\n");
  Options o;
  o.cwd = area;
  if (started) {  // an interpreter other than ours: no worker
    std::string mine = d / "mine";
    fs::create_directories(mine);
    testsupport::CopyFile(testsupport::BuildDir() + "/COMMAND.COM",
                          mine + "/COMMAND.COM");
    o.env["COMSPEC"] = mine + "/COMMAND.COM";
    o.env["TULVEK_PATH"] = testsupport::BuildDir();
  }
  Result r = testsupport::Run({prog, "/A"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::string list = ReadFile(area + "/FILES.BBS");
  for (const Expect& x : want) {
    SCOPED_TRACE(x.archive);
    EXPECT_EQ(MethodOf(area + "/" + x.archive), x.method);
    std::vector<std::string> entry = EntryOf(list, x.archive);
    std::vector<std::string> diz = DizLines(x.diz);
    std::string lead = x.archive;
    lead.resize(13, ' ');
    if (x.archive == "ARC601.ARC") {  // long lines, wrapped: the first words
      ASSERT_GE(entry.size(), 2u) << list;
      EXPECT_EQ(entry[0].rfind(lead, 0), 0u) << entry[0];
      EXPECT_GT(entry[0].size(), 60u) << entry[0];
      EXPECT_EQ(diz[0].rfind(entry[0].substr(13), 0), 0u) << entry[0];
    } else {
      ASSERT_EQ(entry.size(), diz.size() + 1) << list;
      for (std::size_t i = 0; i < diz.size(); ++i)
        EXPECT_EQ(entry[i], (i == 0 ? lead : std::string(14, ' ')) + diz[i]);
    }
    // "Len:" 7, " #Files:" 4, " Ratio:" and the saving.
    const std::string& last = entry.back();
    std::size_t p = last.find("Len:");
    ASSERT_NE(p, std::string::npos) << last;
    Figures t = TrueFigures(area + "/" + x.archive);
    EXPECT_EQ(std::stoll(last.substr(p + 4, 7)), t.length) << last;
    EXPECT_EQ(last.substr(p + 11, 8), " #Files:") << last;
    EXPECT_EQ(std::stoll(last.substr(p + 19, 4)), t.files) << last;
    EXPECT_LE(std::fabs(std::stod(last.substr(p + 30)) - t.saved), 0.51)
        << last;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ArcZooRun, ::testing::Values(false, true),
                         [](const auto& p) {
                           return p.param ? "Started" : "Worker";
                         });

}  // namespace
