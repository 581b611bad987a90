// The configuration file TULVEK.CFG: one setting a line, a key and a value
// separated by blanks or "=", or a switch key alone; ";" and "%" begin a
// comment. What is not understood is passed over; a description-file name
// that holds a path is refused with a note.
#include <string>
#include <string_view>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "platform/dos.h"
#include "runtime/text.h"

namespace DizCFG {

namespace {

using Line = rt::Str<128>;
using Word = rt::Str<79>;

// The file being read and the number of its line being treated, for notes.
std::string_view g_file;
unsigned g_line = 0;

// Removes the comment (from the first ";" or "%" on) and the blanks at the
// end of the line.
std::string ParseCfgline(std::string_view line) {
  std::string s(line);
  std::size_t c = s.find_first_of(";%");
  if (c != std::string::npos) s.erase(c);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The keys whose values are host paths: their lines are read whole and
// their values held whole.
bool HostPathKey(std::string_view key) {
  return key == "WORKPATH" || key == "FILESBBSPATH" || key == "ARCPATH" ||
         key == "LOGFILE";
}

// A number: optional sign, then decimal digits or "$" and hexadecimal
// digits. Anything else is 0. The result is held at the nearest end of
// 0..hi.
long Number(std::string_view v, long hi) {
  std::size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
  int base = 10;
  if (i < v.size() && v[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == v.size()) return 0;
  long n = 0;
  for (; i < v.size(); ++i) {
    char c = v[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return 0;
    if (n <= hi) n = n * base + d;  // past hi it only has to stay past it
  }
  if (neg) return 0;
  return n > hi ? hi : n;
}

void Path(std::string_view value, rt::Whole& setting) {
  std::string fp;
  DizFiles::CheckPath(value, fp);
  setting = fp;
}

void ListEntry(std::string_view value, rt::Str<12>* list, uint8_t& count) {
  if (count < 5) {
    list[count] = value;
    ++count;
  }
}

// A description file is read from the temporary directory and deleted
// there, so its name holds no directory, drive or way up: "..\\X" would
// name a file beside the temporary directory.
void DescFile(std::string_view value, std::string_view upper) {
  if (upper.find_first_of("\\/:") != std::string_view::npos ||
      upper.find("..") != std::string_view::npos) {
    dos::Warn(
        std::string(g_file) + ":" + std::to_string(g_line),
        "SEARCHFOR: \"" + std::string(value) + "\" holds a path; not added");
    return;
  }
  ListEntry(upper, DescFiles, NumOfDescfiles);
}

void ArchiveType(std::string_view value) {
  if (value == "ARC")
    ARC = false;
  else if (value == "ZOO")
    ZOO = false;
  else if (value == "LZH")
    LZH = false;
  else if (value == "ARJ")
    ARJ = false;
  else if (value == "ZIP")
    ZIP = false;
}

void SwitchKey(std::string_view key) {
  if (key == "ADDARCINFO")
    AddArcInfo = true;
  else if (key == "TOUCHFILES")
    Touchfile = true;
  else if (key == "ADDONLYNEW")
    Onlynewer = true;
  else if (key == "DELETEGFXCHARS")
    DELGfx = true;
  else if (key == "ADDTOTOP")
    AddToTop = true;
}

void ValueKey(std::string_view key, std::string_view value,
              std::string_view upper) {
  if (key == "DLCOUNTER")
    DLCstring = value;
  else if (key == "NOTFOUND")
    Nodiz = value;
  else if (key == "IGNOREOLDER")
    Idays = uint16_t(Number(upper, 65535));
  else if (key == "FILESBBSNAME")
    Fbbsname = upper;
  else if (key == "LOGFILE")
    DizFiles::logname = upper;
  else if (key == "MAXLINES")
    Maxlines = uint8_t(Number(upper, 255));
  else if (key == "MAXLINELENGTH")
    lineLength = uint8_t(Number(upper, 255));
  else if (key == "FIRSTCOLLUMN")
    FirstCol = uint8_t(Number(upper, 255));
  else if (key == "NEXTCOLLUMNS")
    NextCols = uint8_t(Number(upper, 255));
  else if (key == "WRAPCHAR")
    PreDesc = upper[0];
  else if (key == "WORKPATH")
    Path(upper, Workpath);
  else if (key == "FILESBBSPATH")
    Path(upper, Fbbspath);
  else if (key == "ARCPATH")
    Path(upper, Arcpath);
  else if (key == "SEARCHFOR")
    DescFile(value, upper);
  else if (key == "DONTADOPT")
    ListEntry(upper, BadFiles, NumOfBad);
  else if (key == "DONTCHECK")
    ArchiveType(upper);
}

void TreatLine(std::string_view whole) {
  if (whole.empty() || whole[0] == ';' || whole[0] == '%') return;
  // A line counts with its first 128 characters, but for a host path.
  std::string l = ParseCfgline(Line(whole).view());
  if (l.empty()) return;
  // The first character always belongs to the key.
  std::size_t end = l.find_first_of(" =", 1);
  Word key = rt::UpperCase(std::string_view(l).substr(0, end));
  if (end == std::string::npos) {
    SwitchKey(key.view());
    return;
  }
  bool host = HostPathKey(key.view());
  if (host) {
    l = ParseCfgline(whole);
    end = l.find_first_of(" =", 1);
  }
  std::size_t v = l.find_first_not_of(" =", end);
  if (v == std::string::npos) return;
  std::string value = l.substr(v);
  if (!host) value = Word(value).str();
  std::string upper = rt::UpperCase(value);
  ValueKey(key.view(), value, upper);
}

}  // namespace

void ReadCfgFrom(std::string_view path) {
  rt::Text f;
  rt::Assign(f, path);
  {
    rt::ChecksOff off;
    rt::Reset(f);
    if (rt::IOResult() != 0) return;
  }
  std::string line;
  g_file = path;
  g_line = 0;
  while (!rt::Eof(f)) {
    rt::ReadLn(f, line, rt::kWhole);
    ++g_line;
    TreatLine(line);
  }
  rt::Close(f);
}

std::string CfgFile;

void ReadCfg() {
  if (!CfgFile.empty()) {
    ReadCfgFrom(CfgFile);
    return;
  }
  ReadCfgFrom(dos::ConfigDirectory() + "/TULVEK.CFG");
}

}  // namespace DizCFG
