// The lists that the BBS packages' import tools read whole: each sample
// configuration of examples/lists writes a list for an area of real
// description files (../shared/realdiz, when there) and a few made to show
// the readers' limits; every line of it is checked against the recipe's
// layout, and the list is then read the way each reader reads it, rule by
// rule from its own code, which must give back every line the list holds
// for every file, less only what the README says the reader cannot take.
//
// The readers' rules, and where they come from:
//   Synchronet: exec/load/filelist_lib.js (SynchronetBBS/sbbs, commit
//     bba6f321a27a), called by exec/addfiles.js with its desc-off argument
//     (line 83, "desc-off: Description character offset (number)"; lines
//     142-143, "if(Number(arg)) desc_off = Number(arg);"; then
//     "lib.parse(f.readAll(), desc_off, verbosity)"). Lines are read byte
//     for byte (src/sbbs3/js_file.c, js_readln: CR and LF stripped, each
//     byte one character), so A0h is the JavaScript blank U+00A0.
//   ENiGMA: core/files_bbs_file.js (NuSkooler/enigma-bbs, commit
//     e0fca9f8f700), which core/oputil/oputil_file_base.js loads for a file
//     named FILES.BBS (loadDescHandler) under "fb scan --desc-file". The
//     list is decoded as CP437 (line 40), so FFh is U+00A0, a blank to
//     JavaScript's \s.
//   PCBoard DIR: PCBoard's DIR.DOC (1991, example lines 8 to 17) and TBBS
//     2.2's "Alternate Directory Format" (TBBS0072.TXT: columns 1-12 the
//     name, 15-31 size and date, 34-78 the description; a further line
//     has "|" as its first non-blank character), and ENiGMA's reader of it
//     (core/files_bbs_file.js lines 124-131: 31 blanks and "| ", the text
//     from column 34).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Taken = std::map<std::string, std::vector<std::string>>;

// JavaScript's character classes over the characters a reader sees: \w is
// [A-Za-z0-9_] whatever the locale, \s takes U+00A0, which is A0h for
// Synchronet and FFh for ENiGMA (CP437).
const std::string kWord = "A-Za-z0-9_";
const std::string kSyncBlank = "\\t\\n\\v\\f\\r \xA0";
const std::string kEnigmaBlank = "\\t\\n\\v\\f\\r \xFF";

bool IsWord(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '_';
}
std::string TrimLeft(std::string s, std::string_view blanks) {
  s.erase(0, std::min(s.find_first_not_of(blanks), s.size()));
  return s;
}
std::string TrimRight(std::string s, std::string_view blanks) {
  std::size_t e = s.find_last_not_of(blanks);
  s.erase(e == std::string::npos ? 0 : e + 1);
  return s;
}
const std::string kSyncTrim = std::string("\t\n\v\f\r \xA0");
const std::string kEnigmaTrim = std::string("\t\n\v\f\r \xFF");

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find("\r\n", at);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return lines;
}

// Synchronet's parse(lines, desc_offset) of filelist_lib.js.
Taken Synchronet(const std::vector<std::string>& lines, std::size_t offset) {
  // filelist_lib.js:23: a name line begins with a word character.
  static const std::regex name_line("^([" + kWord + "]+[" + kWord +
                                    "\\-!#.]*)[^" + kWord + "]+[^A-Za-z]*(.*)");
  // filelist_lib.js:34: a further line holds a "|" after a non-word
  // character and before a blank; the text follows the blanks.
  static const std::regex more_line("[^" + kWord + "]+\\|[" + kSyncBlank +
                                    "]+(.*)");
  Taken taken;
  std::string last;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, name_line)) {
      last = m[1];
      // filelist_lib.js:27-28: with the offset, the line from there on,
      // trimmed.
      std::string desc = offset ? line.substr(std::min(offset, line.size()))
                                : std::string(m[2]);
      taken[last] = {TrimRight(TrimLeft(desc, kSyncTrim), kSyncTrim)};
      continue;
    }
    // filelist_lib.js:35-45: a further line goes to the file above it.
    if (std::regex_search(line, m, more_line) && !last.empty())
      taken[last].push_back(m[1]);
  }
  return taken;
}

// ENiGMA's layouts in the order it tries them, each on the first ten lines
// (files_bbs_file.js:61-63, 301).
int EnigmaLayout(const std::vector<std::string>& lines) {
  const std::string s = "[" + kEnigmaBlank + "]",
                    ns = "[^" + kEnigmaBlank + "]";
  const std::regex layouts[] = {
      // :72 the dated layout
      std::regex("^([^ ]{1,12})" + s +
                 "{1,11}([0-3][0-9]/[0-3][0-9]/[1789][0-9]) ([^\\r\\n]+)$"),
      // :109 "[0]" and further lines at column 32
      std::regex("^(" + ns + "{1,12})" + s + "{2,14}\\[0\\]" + s + s +
                 "([^\\r\\n]+)$"),
      // :154 "[00]" and further lines after two tabs and two blanks
      std::regex("^(" + ns + "{1,12})" + s + "+\\[00\\]" + s + "([^\\r\\n]+)$"),
      // :194 size and date, further lines at column 35
      std::regex("^([^ ]{1,12})" + s + "{1,20}([0-9]+)" + s + s +
                 "([0-3][0-9]-[0-3][0-9]-[1789][0-9])" + s + s +
                 "([^\\r\\n]+)$"),
      // :246 one line a file
      std::regex("^([^ ]{1,12})" + s + "{1,11}([^\\r\\n]+)$"),
      // :272 sizes in K
      std::regex("^(.{1,22}) ([0-9]+)K ([^\\r\\n]+)$"),
  };
  for (int i = 0; i < 6; ++i)
    for (std::size_t l = 0; l < lines.size() && l < 10; ++l)
      if (std::regex_search(lines[l], layouts[i])) return i + 1;
  return 0;
}

// ENiGMA's extract of the "[00]" layout (files_bbs_file.js:158-183) and of
// the one-line layout (:250-264).
Taken Enigma(const std::vector<std::string>& lines, int layout) {
  const std::string s = "[" + kEnigmaBlank + "]",
                    ns = "[^" + kEnigmaBlank + "]";
  const std::regex tabbed("^(" + ns + "{1,12})" + s + "+\\[00\\]" + s +
                          "([^\\r\\n]+)$");
  const std::regex plain("^([^ ]{1,12})" + s + "{1,11}([^\\r\\n]+)$");
  Taken taken;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (layout == 3 && std::regex_search(lines[i], m, tabbed)) {
      // :165 the first line trimmed at its end; :168-171 each further line
      // that begins with two tabs and two blanks, from its fifth character.
      std::vector<std::string> desc = {TrimRight(m[2], kEnigmaTrim)};
      while (i + 1 < lines.size() && lines[i + 1].starts_with("\t\t  "))
        desc.push_back(lines[++i].substr(4));
      taken[m[1].str()] = desc;
    } else if (layout == 5 && std::regex_search(lines[i], m, plain)) {
      // :257-261 name and description trimmed; an empty one is no entry.
      std::string desc = TrimRight(TrimLeft(m[2], kEnigmaTrim), kEnigmaTrim);
      if (!desc.empty()) taken[m[1].str()] = {desc};
    }
  }
  return taken;
}

// The PCBoard DIR layout: a name line's description in columns 34 to 78, a
// further line's "|" in column 32 and its text from column 34.
Taken PcbDir(const std::vector<std::string>& lines) {
  const std::string further = std::string(31, ' ') + "| ";
  Taken taken;
  std::string last;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] != ' ') {
      last = line.substr(0, line.find(' '));
      taken[last] = {TrimRight(line.size() > 33 ? line.substr(33) : "", " ")};
    } else if (line.starts_with(further) && !last.empty()) {
      taken[last].push_back(line.substr(33));
    }
  }
  return taken;
}

// What the list holds for a file: its name line's text and the text of
// each further line, and whether a closing line ends the entry.
struct Written {
  std::vector<std::string> texts;
  bool closed = false;
};

struct Recipe {
  const char* dir;      // examples/lists/<dir>/TULVEK.CFG
  unsigned first_col;   // FIRSTCOLLUMN
  std::string counter;  // DLCOUNTER's text on a new entry
  unsigned next_col;    // NEXTCOLLUMNS
  std::string wrap;     // WRAPCHAR
  bool one_line;        // MAXLINES 1
};

// Checks every line of the list against the recipe's layout, and gives
// what it holds for each file.
void CheckLayout(const Recipe& r, const std::vector<std::string>& lines,
                 const std::vector<std::string>& names,
                 std::map<std::string, Written>& held) {
  const std::string indent = std::string(r.next_col - 1, ' ') + r.wrap;
  Written* entry = nullptr;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 78u);
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
      std::string name = line.substr(0, line.find(' '));
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
      std::string prefix = name;
      prefix.resize(r.first_col - 1, ' ');
      if (!r.counter.empty()) prefix += r.counter + " ";
      EXPECT_TRUE(line.starts_with(prefix));
      entry = &held[name];
      entry->texts.push_back(line.substr(std::min(prefix.size(), line.size())));
      continue;
    }
    ASSERT_NE(entry, nullptr) << "a further line before any name line";
    ASSERT_TRUE(line.starts_with(indent));
    EXPECT_FALSE(entry->closed) << "a line after the closing line";
    if (line == indent)
      entry->closed = true;
    else if (r.one_line)
      ADD_FAILURE() << "a further line in a list of one line a file";
    else
      entry->texts.push_back(line.substr(indent.size()));
  }
}

// The description files the area's archives carry: a few that show the
// readers' limits, then the real ones when they are there.
std::vector<std::pair<std::string, std::string>> Descriptions(
    std::string& skipped) {
  std::vector<std::pair<std::string, std::string>> d = {
      {"3DUTIL.ZIP",
       "3D utility for VGA cards\r\nrenders wire frames in real time\r\n"},
      {"INDENT.ZIP", "Indented lines\r\n    four blanks before this one\r\n"},
      {"BOXART.ZIP",
       "\xC9\xCD\xCD Box \xCD\xCD\xBB\r\n| | in a frame | |\r\n"
       "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n"},
      {"EMPTY1ST.ZIP", "\r\nthe first line is empty\r\n"},
  };
  fs::path real =
      fs::path(FixturesDir()).parent_path().parent_path() / "realdiz";
  std::vector<std::string> files;
  if (fs::is_directory(real))
    for (const auto& e : fs::directory_iterator(real))
      if (e.path().filename() != "README.md") files.push_back(e.path());
  if (files.empty()) skipped = real.string();
  std::sort(files.begin(), files.end());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string n = std::to_string(1000 + i);  // RD000.ZIP on
    d.emplace_back("RD" + n.substr(n.size() - 3) + ".ZIP", ReadFile(files[i]));
  }
  return d;
}

// A list written with each recipe, read by each reader it is meant for.
TEST(Readers, EachRecipeGivesEveryLineToItsReader) {
  const Recipe recipes[] = {
      {"synchronet", 14, "", 14, "| ", false},
      {"enigma", 14, "[00]", 1, "\t\t  ", false},
      {"pcboard", 34, "", 32, "| ", false},
      {"oneline", 14, "", 14, " ", true},
  };
  std::string skipped;
  auto descriptions = Descriptions(skipped);
  if (!skipped.empty())
    std::cerr << "real description files not found (" << skipped
              << "): only the made ones are read\n";
  std::vector<std::string> names = {"NOTES.TXT"};
  for (const auto& [name, diz] : descriptions) names.push_back(name);

  for (const Recipe& r : recipes) {
    SCOPED_TRACE(r.dir);
    TempDir d;
    mkdir((d / "area").c_str(), 0755);
    for (const auto& [name, diz] : descriptions)
      MakeRawZip(d / ("area/" + name), {{"FILE_ID.DIZ", diz}});
    WriteFile(d / "area/NOTES.TXT", "no archive");
    Options o;
    o.cwd = d / "area";
    const std::string cfg =
        SourceDir() + "/examples/lists/" + r.dir + "/TULVEK.CFG";
    Result run = testsupport::Run({Tulvek(), "--config=" + cfg}, o);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // The real descriptions written in UTF-8 reach the list in CP437.
    EXPECT_TRUE(run.err.empty() ||
                run.err ==
                    "tulvek: 9 descriptions read as UTF-8 and converted "
                    "to CP437\n")
        << run.err;
    const std::string first = ReadFile(d / "area/FILES.BBS");
    // A second night finds every entry whole: the wrap texts begin the
    // entries' own lines, so none is taken for a line of the sysop's.
    Result again = testsupport::Run({Tulvek(), "--config=" + cfg}, o);
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(ReadFile(d / "area/FILES.BBS"), first);
    std::vector<std::string> lines = Lines(first);
    std::map<std::string, Written> held;
    CheckLayout(r, lines, names, held);
    ASSERT_EQ(held.size(), names.size());

    // Each reader the recipe is for, and what it makes of a file's lines.
    struct Reading {
      const char* reader;
      Taken taken;
    };
    std::vector<Reading> readings;
    const std::string dir = r.dir;
    if (dir == "synchronet" || dir == "oneline")
      readings.push_back({"synchronet", Synchronet(lines, r.first_col - 1)});
    if (dir == "enigma" || dir == "oneline") {
      int layout = EnigmaLayout(lines);
      EXPECT_EQ(layout, dir == "enigma" ? 3 : 5);
      readings.push_back({"enigma", Enigma(lines, layout)});
    }
    if (dir == "pcboard") readings.push_back({"pcboard", PcbDir(lines)});

    for (const Reading& rd : readings) {
      SCOPED_TRACE(rd.reader);
      const std::string reader = rd.reader;
      int cut = 0;
      for (const auto& [name, w] : held) {
        SCOPED_TRACE(name);
        auto it = rd.taken.find(name);
        bool empty_first =
            w.texts[0].find_first_not_of(" ") == std::string::npos;
        if (empty_first && reader == "enigma") {
          // It cannot take an entry whose first line is empty.
          EXPECT_EQ(it, rd.taken.end());
          continue;
        }
        ASSERT_NE(it, rd.taken.end());
        const std::vector<std::string>& got = it->second;
        // Every line is taken; the closing line as an empty last one.
        ASSERT_EQ(got.size(),
                  w.texts.size() + (w.closed && !r.one_line ? 1 : 0));
        if (w.closed && !r.one_line) {
          EXPECT_EQ(got.back(), "");
        }
        for (std::size_t i = 0; i < w.texts.size(); ++i) {
          const std::string& text = w.texts[i];
          if (i == 0) {
            const std::string& blanks =
                reader == "enigma" ? kEnigmaTrim : kSyncTrim;
            std::string want = TrimRight(text, blanks);
            if (reader != "pcboard" && !(reader == "enigma" && !r.one_line))
              want = TrimLeft(want, blanks);
            EXPECT_EQ(got[0], want);
          } else if (reader != "synchronet") {
            EXPECT_EQ(got[i], text);
          } else if (got[i] != TrimLeft(text, kSyncTrim)) {
            // Synchronet passes over the blanks a line begins with, and in a
            // line whose text begins with non-word characters holding "|"
            // and a blank, all up to that "| " (filelist_lib.js:34).
            ++cut;
            ASSERT_TRUE(text.ends_with(got[i])) << text;
            std::string lost = text.substr(0, text.size() - got[i].size());
            EXPECT_TRUE(std::none_of(lost.begin(), lost.end(), IsWord)) << text;
            std::size_t bar = lost.rfind('|');
            ASSERT_NE(bar, std::string::npos) << text;
            EXPECT_NE(kSyncTrim.find(lost[bar + 1]), std::string::npos) << text;
          }
        }
      }
      if (cut) std::cerr << rd.reader << ": " << cut << " art lines cut\n";
    }

    // The faults the recipes mend, on the made descriptions.
    if (dir == "synchronet") {
      Taken t = Synchronet(lines, 13);
      EXPECT_EQ(t["3DUTIL.ZIP"][0], "3D utility for VGA cards");
      EXPECT_EQ(t["3DUTIL.ZIP"][1], "renders wire frames in real time");
      EXPECT_EQ(t["INDENT.ZIP"][1], "four blanks before this one");
      EXPECT_EQ(t["BOXART.ZIP"][1], "in a frame | |");
    }
    if (dir == "enigma") {
      Taken t = Enigma(lines, 3);
      EXPECT_EQ(t["3DUTIL.ZIP"], (std::vector<std::string>{
                                     "3D utility for VGA cards",
                                     "renders wire frames in real time", ""}));
      EXPECT_EQ(t["INDENT.ZIP"][1], "    four blanks before this one");
      EXPECT_EQ(t["BOXART.ZIP"][1], "| | in a frame | |");
      EXPECT_EQ(t["NOTES.TXT"],
                (std::vector<std::string>{" File imported by TULVEK v0.9"}));
    }
    if (dir == "pcboard") {
      // Columns 13 to 33 of a name line stay blank: no size, no date.
      for (const std::string& line : lines)
        if (!line.empty() && line[0] != ' ') {
          EXPECT_EQ(line.substr(12, 21).find_first_not_of(' '),
                    std::string::npos)
              << line;
        }
    }
  }
}

}  // namespace
