// Descriptions reach the list in CP437: a description file in UTF-8 is
// converted before any rule reads it, any other file is taken byte for
// byte; DIZCHARSET, the note, the real descriptions of the shared set and
// the user's locale.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/program_area.h"

namespace {

using testsupport::NameLine;
using testsupport::ReadFile;
using testsupport::Result;

const std::string kCont(14, ' ');  // a continuation line's indent
const std::string kBom = "\xEF\xBB\xBF";

std::string Note(int n) {
  return "tulvek: " + std::to_string(n) +
         (n == 1 ? " description" : " descriptions") +
         " read as UTF-8 and converted to CP437\n";
}

class Charset : public testsupport::ProgramArea {
 protected:
  void Archive(const std::string& dir, const std::string& name,
               const std::string& diz) {
    testsupport::MakeRawZip(dir + "/" + name, {{"FILE_ID.DIZ", diz}});
  }
  void Empty() {
    std::string area = Area();
    testsupport::Run({"/bin/rm", "-rf", area});
    mkdir(area.c_str(), 0755);
  }
};

struct Case {
  const char* what;
  std::string cfg;
  std::vector<std::string> args;
  std::string diz;
  std::string entry;  // the list X.ZIP gets
  int converted;      // descriptions the note counts
};

TEST_F(Charset, WhatADescriptionBecomes) {
  const std::string art = "\xC9\xCD\xBB Art \xB0\xB1\xB2\r\n";
  const Case cases[] = {
      {"a byte-order mark is dropped",
       "",
       {},
       kBom + "Tool \xE2\x94\x80 box\r\nsecond line\r\n",
       NameLine("X.ZIP", "Tool \xC4 box") + kCont + "second line\r\n" + kCont +
           "\r\n",
       1},
      {"a byte-order mark and blanks are no description",
       "",
       {},
       kBom + "   \r\n\r\n",
       testsupport::NotFound("X.ZIP"),
       0},
      {"a character without a CP437 form",
       "",
       {},
       "\xE4\xB8\xAD\xE6\x96\x87 tool, \xC5\x81\xC3\xB3\x64\xC5\xBA\r\n",
       NameLine("X.ZIP", "?? tool, L\xA2\x64z") + kCont + "\r\n",
       1},
      // 100 characters of 3 bytes each: the line is cut by characters, not
      // inside one.
      {"a cut that would fall inside a character",
       "",
       {},
       [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "\xE2\x94\x80";
         s += "\r\n";
         for (int i = 0; i < 80; ++i) s += "\xC3\x84";
         return s + "\r\n";
       }(),
       NameLine("X.ZIP", std::string(65, '\xC4')) + kCont +
           std::string(64, '\x8E') + "\r\n" + kCont + "\r\n",
       1},
      {"CP437 box art stays",
       "",
       {},
       art,
       NameLine("X.ZIP", art.substr(0, art.size() - 2)) + kCont + "\r\n",
       0},
      {"DIZCHARSET = CP437 takes UTF-8 byte for byte",
       "DIZCHARSET = CP437\r\n",
       {},
       "Tool \xE2\x94\x80 box\r\n",
       NameLine("X.ZIP", "Tool \xE2\x94\x80 box") + kCont + "\r\n",
       0},
      {"DIZCHARSET = UTF-8 reads box art as UTF-8",
       "DIZCHARSET = UTF-8\r\n",
       {},
       art,
       NameLine("X.ZIP", "?? Art ???") + kCont + "\r\n",
       1},
      {"/G drops what the conversion gave",
       "",
       {"/G"},
       "Caf\xC3\xA9 \xE2\x94\x80 ok\r\n",
       NameLine("X.ZIP", "Caf  ok") + kCont + "\r\n",
       1},
  };
  // The member extracted in the archiver worker is held in memory; one an
  // archiver started as a child extracts is on the disk.
  for (bool worker : {true, false}) {
    UseWorker(worker);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (worker ? "" : ", no worker"));
      Empty();
      Cfg(c.cfg);
      Archive(Area(), "X.ZIP", c.diz);
      Result r = Tulvek(c.args);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(ReadFile(At("FILES.BBS")), c.entry);
      EXPECT_EQ(r.err, c.converted ? Note(c.converted) : "");
    }
  }
}

// The list is the same whatever locale the run is started under: C, whose
// transliteration would give "?" for "Ł", C.UTF-8 and a single-byte German
// one.
TEST_F(Charset, TheSameListUnderEveryLocale) {
  const std::string locales = tmp_ / "locales";
  mkdir(locales.c_str(), 0755);
  std::string other = testsupport::MakeLocale(locales);
  std::vector<std::string> names = {"C", "C.UTF-8"};
  if (other.empty())
    std::cerr << "skipped the third locale: localedef cannot build one\n";
  else
    names.push_back(other);
  const std::string want =
      NameLine("X.ZIP", "L\xA2\x64z r th (C) ? \"q\" \xC4") + kCont + "\r\n";
  for (const std::string& l : names) {
    SCOPED_TRACE(l);
    Empty();
    Archive(Area(), "X.ZIP",
            "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC5\x99 \xC3\xBE \xC2\xA9 "
            "\xE4\xB8\xAD \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x94\x80\r\n");
    opt_.env["LC_ALL"] = l;
    opt_.env["LOCPATH"] = locales;
    Result r = Tulvek();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(At("FILES.BBS")), want);
  }
}

// The real descriptions of the shared set, one archive each: the list made
// of them is the list made, with the conversion off, of the same files
// where those in UTF-8 were first converted by the iconv program. So each
// file in CP437 reaches the list as it did before, and each in UTF-8 as
// iconv converts it.
TEST_F(Charset, TheRealDescriptions) {
  const std::vector<std::string> files = testsupport::RealDizFiles();
  if (files.empty())
    GTEST_SKIP() << "missing the real descriptions: "
                 << testsupport::RealDizDir();
  const std::string cfg = "MAXLINES = 255\r\nMAXLINELENGTH = 255\r\n";
  const std::string before = tmp_ / "before";
  mkdir(before.c_str(), 0755);
  testsupport::Options utf8;
  utf8.env["LC_ALL"] = "C.UTF-8";
  int in_utf8 = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string n = std::to_string(1000 + i + 1);  // D001.ZIP ...
    std::string name = "D" + n.substr(1) + ".ZIP";
    std::string bytes = ReadFile(files[i]);
    Archive(Area(), name, bytes);
    bool high = std::any_of(bytes.begin(), bytes.end(),
                            [](char c) { return (c & 0x80) != 0; });
    if (high && testsupport::Run({"/usr/bin/iconv", "-f", "UTF-8", "-t",
                                  "UTF-16LE", files[i]})
                        .exit_code == 0) {
      ++in_utf8;
      bytes = testsupport::Run({"/usr/bin/iconv", "-f", "UTF-8", "-t",
                                "CP437//TRANSLIT", files[i]},
                               utf8)
                  .out;
    }
    Archive(before, name, bytes);
  }
  Cfg(cfg);
  Result r = Tulvek();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, Note(in_utf8));
  Cfg(cfg + "DIZCHARSET = CP437\r\n");
  opt_.cwd = before;
  Result b = Tulvek();
  EXPECT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(b.err, "");
  std::string list = ReadFile(At("FILES.BBS"));
  EXPECT_EQ(list, ReadFile(before + "/FILES.BBS"));
  EXPECT_EQ(testsupport::Count(list, "\r\nD"), int(files.size()) - 1);
}

}  // namespace
