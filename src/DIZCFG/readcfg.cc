// The configuration file TULVEK.CFG: one setting a line, a key and a value
// separated by blanks or "=", or a switch key alone; ";" and "%" begin a
// comment. What is not understood is passed over, and what sets nothing, or
// not what it says, gets a note on standard error naming the file and the
// line: the settings that result are the same with or without the notes.
// A description-file name that holds a path is refused. A board's file
// holds a section for each area, begun by an AREA line: an area reads the
// lines before the first AREA line and its own section, so lists append
// and switches set there as in one file of those lines.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "platform/dos.h"
#include "runtime/text.h"

namespace DizCFG {

namespace {

using Line = rt::Str<128>;
using Word = rt::Str<79>;

// The keys the reader knows, for telling a mistyped key from one it knows.
constexpr std::string_view kValueKeys[] = {
    "DLCOUNTER", "NOTFOUND",      "IGNOREOLDER",  "FILESBBSNAME", "LOGFILE",
    "MAXLINES",  "MAXLINELENGTH", "FIRSTCOLLUMN", "NEXTCOLLUMNS", "WRAPCHAR",
    "WORKPATH",  "FILESBBSPATH",  "ARCPATH",      "SEARCHFOR",    "DONTADOPT",
    "DONTCHECK", "ALSOCHECK",     "DIZCHARSET",   "DUPES",        "STATEFILE",
    "AREA"};
constexpr std::string_view kSwitchKeys[] = {
    "ADDARCINFO", "TOUCHFILES", "ADDONLYNEW", "DELETEGFXCHARS",
    "ADDTOTOP",   "LONGNAMES",  "ONLYCHANGED"};
// The keys that stand alone as a switch or take a value.
constexpr std::string_view kEitherKeys[] = {"PRUNE"};

bool IsOneOf(std::string_view key, const auto& keys) {
  for (std::string_view k : keys)
    if (k == key) return true;
  return false;
}
bool IsValueKey(std::string_view key) { return IsOneOf(key, kValueKeys); }
bool IsSwitchKey(std::string_view key) { return IsOneOf(key, kSwitchKeys); }
bool IsEitherKey(std::string_view key) { return IsOneOf(key, kEitherKeys); }

// The file being read and the number of its line being treated, for notes.
std::string_view note_file;
long note_line = 0;

// What a read is for: the settings of an area, or the board's AREA lines.
enum class Pass { kSettings, kAreas };
Pass pass = Pass::kSettings;
std::vector<std::string> areas_found;
// The AREA lines met so far, whether the lines being read are of a section
// this area does not take, and whether a section has been taken.
int areas_seen = 0;
bool skipping = false, section_taken = false;
// The lines that last set MAXLINELENGTH and NEXTCOLLUMNS (0: none).
long length_line = 0, next_line = 0;
// The lines that last set LONGNAMES and FIRSTCOLLUMN (0: none).
long longnames_line = 0, firstcol_line = 0;

// A note about the line being treated: "tulvek: FILE:12: what", with every
// byte below 20h and 7Fh shown as "?" (a line holds what anyone wrote).
// Said once a run: the areas of a board read the same file.
void CfgNote(std::string_view what) {
  std::string text =
      dos::Printable(std::string(note_file) + ":" + rt::Num(note_line) + ": " +
                     std::string(what));
  if (!dos::FirstInRun("tulvek: " + text + "\n")) return;
  rt::FlushAll();  // the console's lines so far come first
  dos::NoteText(text);
}

std::string Quoted(std::string_view v) { return "\"" + std::string(v) + "\""; }

// The number of single-character insertions, deletions and replacements
// that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      std::size_t best = diag + (a[i - 1] == b[j - 1] ? 0 : 1);
      if (up + 1 < best) best = up + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      row[j] = best;
      diag = up;
    }
  }
  return row[b.size()];
}

// A key that matches none: said with the nearest known key, when one is
// within two edits (the first of the nearest, in the reader's order).
void UnknownKey(std::string_view key) {
  // "MAXLINES", a tab and "20" make one key: say why it is not MAXLINES.
  std::size_t tab = key.find('\t');
  if (tab != std::string_view::npos) {
    std::string_view before = key.substr(0, tab);
    if (IsValueKey(before) || IsSwitchKey(before) || IsEitherKey(before)) {
      CfgNote(std::string(before) +
              ": a tab does not separate a key from its value; line ignored");
      return;
    }
  }
  if (!key.empty() && key[0] == ' ') {
    CfgNote("a line that begins with a blank sets nothing; line ignored");
    return;
  }
  std::string_view nearest;
  std::size_t best = 3;
  auto consider = [&](std::string_view k) {
    std::size_t d = EditDistance(key, k);
    if (d < best) {
      best = d;
      nearest = k;
    }
  };
  for (std::string_view k : kValueKeys) consider(k);
  for (std::string_view k : kSwitchKeys) consider(k);
  for (std::string_view k : kEitherKeys) consider(k);
  std::string what = std::string(key) + ": unknown key; line ignored";
  if (!nearest.empty()) what += "; did you mean " + std::string(nearest) + "?";
  CfgNote(what);
}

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
// their values kept whole.
bool HostPathKey(std::string_view key) {
  return key == "WORKPATH" || key == "FILESBBSPATH" || key == "ARCPATH" ||
         key == "LOGFILE" || key == "STATEFILE" || key == "FILESBBSNAME" ||
         key == "AREA";
}

enum class NumberRead { kNumber, kNotANumber, kClamped };

// A number: optional sign, then decimal digits or "$" and hexadecimal
// digits. Anything else is 0. The result is clamped to the nearest end of
// 0..hi.
long Number(std::string_view v, long hi, NumberRead& how) {
  how = NumberRead::kNotANumber;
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
  how = (neg && n > 0) || n > hi ? NumberRead::kClamped : NumberRead::kNumber;
  if (neg) return 0;
  return n > hi ? hi : n;
}

// A numeric setting's value, said when it is not what the line says.
long Numeric(std::string_view key, std::string_view value,
             std::string_view upper, long hi) {
  NumberRead how;
  long n = Number(upper, hi, how);
  if (how == NumberRead::kNotANumber)
    CfgNote(std::string(key) + ": " + Quoted(value) +
            " is not a number; taken as 0");
  else if (how == NumberRead::kClamped)
    CfgNote(std::string(key) + ": " + Quoted(value) + " is not within 0 to " +
            rt::Num(hi) + "; taken as " + rt::Num(n));
  return n;
}

void Path(std::string_view value, rt::Whole& setting) {
  std::string fp;
  DizFiles::CheckPath(value, fp);
  setting = fp;
}

void ListEntry(std::string_view key, std::string_view value, rt::Str<12>* list,
               uint8_t& count, int most) {
  if (count < most) {
    list[count] = value;
    if (value.size() > list[count].size())
      CfgNote(std::string(key) + ": " + Quoted(value) + " is longer than " +
              rt::Num(long(list[count].capacity)) + " characters; taken as " +
              Quoted(list[count].view()));
    ++count;
  } else {
    CfgNote(
        std::string(key) + ": " + Quoted(value) +
        (key == "SEARCHFOR"
             ? " ignored: four names besides FILE_ID.DIZ are the most"
             : " ignored: " + rt::Num(long(most)) + " patterns are the most"));
  }
}

// A description file is read from the temporary directory and deleted
// there, so its name holds no directory, drive or way up: "..\\X" would
// name a file beside the temporary directory.
void DescFile(std::string_view key, std::string_view value,
              std::string_view upper) {
  if (upper.find_first_of("\\/:") != std::string_view::npos ||
      upper.find("..") != std::string_view::npos) {
    CfgNote(std::string(key) + ": " + Quoted(value) +
            " holds a path; not added");
    return;
  }
  ListEntry(key, upper, DescFiles, NumOfDescfiles, 5);
}
// The switch of each type DONTCHECK turns off, and for the opt-in types the
// setting ALSOCHECK turns on. "7Z" stands for the ".7Z" row.
struct TypeSwitch {
  std::string_view name;
  bool* on;
  bool* also;  // nullptr for the five that are always tested
};
const TypeSwitch kTypeSwitches[] = {
    {"ARC", &ARC, nullptr},   {"ZOO", &ZOO, nullptr},  {"LZH", &LZH, nullptr},
    {"ARJ", &ARJ, nullptr},   {"ZIP", &ZIP, nullptr},  {"RAR", &RAR, &AlsoRAR},
    {"7Z", &SEVENZ, &Also7Z}, {"PAK", &PAK, &AlsoPAK},
};

void ArchiveType(std::string_view value) {
  for (const TypeSwitch& t : kTypeSwitches)
    if (value == t.name) {
      *t.on = false;
      return;
    }
  CfgNote("DONTCHECK: " + Quoted(value) +
          " is none of ARC, ZOO, LZH, ARJ, ZIP, RAR, 7Z and PAK; line ignored");
}

void AlsoType(std::string_view value) {
  for (const TypeSwitch& t : kTypeSwitches)
    if (t.also && value == t.name) {
      *t.also = true;
      return;
    }
  CfgNote("ALSOCHECK: " + Quoted(value) +
          " is none of RAR, 7Z and PAK; line ignored");
}

// How description files are read. AUTO names the default: UTF-8 where a
// file shows it is, CP437 otherwise.
void CharsetKey(std::string_view value) {
  const struct {
    std::string_view name;
    dos::Charset how;
  } kCharsets[] = {{"CP437", dos::Charset::Cp437},
                   {"UTF-8", dos::Charset::Utf8},
                   {"AUTO", dos::Charset::Detect}};
  for (const auto& c : kCharsets)
    if (value == c.name) {
      DizCharset = c.how;
      return;
    }
  CfgNote("DIZCHARSET: " + Quoted(value) +
          " is none of CP437, UTF-8 and AUTO; line ignored");
}

// The wrap text: between double quotes, up to four characters as written,
// blanks included; otherwise the first character in upper case. A ";" or
// "%" has already ended the line, so a quote it cut off is missing.
void WrapText(std::string_view value, std::string_view upper) {
  constexpr std::size_t most = decltype(PreDesc)::capacity;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string_view text = value.substr(1, value.size() - 2);
    if (text.empty())
      CfgNote("WRAPCHAR: " + std::string(value) +
              " holds no character; line ignored");
    else if (text.size() > most)
      CfgNote("WRAPCHAR: " + std::string(value) + " is more than " +
              rt::Num(long(most)) + " characters; line ignored");
    else
      PreDesc = text;
    return;
  }
  PreDesc = upper.substr(0, 1);
  if (upper.size() > 1)
    CfgNote("WRAPCHAR: " + Quoted(value) +
            " is more than one character; taken as " +
            Quoted(upper.substr(0, 1)) +
            (value.front() == '"'
                 ? "; a text in quotes needs its closing quote (\";\" and "
                   "\"%\" end the line)"
                 : ""));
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
  else if (key == "LONGNAMES") {
    LongNames = true;
    longnames_line = note_line;
  } else if (key == "PRUNE")
    Prune = PruneMode::On;
  else if (key == "ONLYCHANGED")
    OnlyChanged = true;
}

// PRUNE with a value: ALL or SHOW.
void PruneKey(std::string_view value) {
  if (value == "ALL")
    Prune = PruneMode::All;
  else if (value == "SHOW")
    Prune = PruneMode::Show;
  else
    CfgNote("PRUNE: " + Quoted(value) +
            " is none of ALL and SHOW; line ignored");
}

// DUPES stands alone or takes NOENTRY; a flag only sets, so a NOENTRY
// stays.
void DupesKey(std::string_view value, std::string_view upper) {
  if (value.empty()) {
    if (FindDupes == Dupes::Off) FindDupes = Dupes::On;
  } else if (upper == "NOENTRY") {
    FindDupes = Dupes::NoEntry;
  } else {
    CfgNote("DUPES: " + Quoted(value) +
            " is not NOENTRY; line ignored (DUPES stands alone or takes "
            "NOENTRY)");
  }
}

void ValueKey(std::string_view key, std::string_view value,
              std::string_view upper) {
  if (key == "DLCOUNTER")
    DLCstring = value;
  else if (key == "NOTFOUND")
    Nodiz = value;
  else if (key == "IGNOREOLDER")
    Idays = uint16_t(Numeric(key, value, upper, 65535));
  else if (key == "FILESBBSNAME") {  // host names keep their letters
    Fbbsname = value;
    if (value.size() > Fbbsname.capacity)
      CfgNote(std::string(key) + ": value cut to its first " +
              rt::Num(long(Fbbsname.capacity)) + " characters");
  } else if (key == "LOGFILE")
    DizFiles::logname = value;
  else if (key == "MAXLINES")
    Maxlines = uint8_t(Numeric(key, value, upper, 255));
  else if (key == "MAXLINELENGTH") {
    lineLength = uint8_t(Numeric(key, value, upper, 255));
    length_line = note_line;
  } else if (key == "FIRSTCOLLUMN") {
    FirstCol = uint8_t(Numeric(key, value, upper, 255));
    firstcol_line = note_line;
  } else if (key == "NEXTCOLLUMNS") {
    NextCols = uint8_t(Numeric(key, value, upper, 255));
    next_line = note_line;
  } else if (key == "WRAPCHAR")
    WrapText(value, upper);
  else if (key == "WORKPATH")
    Path(value, Workpath);
  else if (key == "FILESBBSPATH")
    Path(value, Fbbspath);
  else if (key == "ARCPATH")
    Path(value, Arcpath);
  else if (key == "SEARCHFOR")
    DescFile(key, value, upper);
  else if (key == "DONTADOPT")
    ListEntry(key, upper, BadFiles, NumOfBad, kMostBad);
  else if (key == "DONTCHECK")
    ArchiveType(upper);
  else if (key == "ALSOCHECK")
    AlsoType(upper);
  else if (key == "DIZCHARSET")
    CharsetKey(upper);
  else if (key == "PRUNE")
    PruneKey(upper);
  else if (key == "DUPES")
    DupesKey(value, upper);
  else if (key == "STATEFILE")
    StateFile = value;  // a host path, as written
}

// A relative AREA is taken from the directory the run started in, as
// --area's is.
std::string FromStartDir(std::string_view dir) {
  if (!dir.empty() && dir[0] == '/') return std::string(dir);
  return (StartDir.empty() ? dos::GetDir() : StartDir) + "/" + std::string(dir);
}

// An AREA line begins a section. One without a value begins one that no
// area takes, so that its lines reach no area they were not meant for.
void AreaLine(std::string_view value) {
  if (pass == Pass::kAreas) {
    if (!value.empty()) areas_found.emplace_back(value);
    return;
  }
  if (value.empty()) {
    CfgNote("AREA: no value given; its section is for no area");
    skipping = true;
    return;
  }
  int ordinal = areas_seen++;
  bool mine = Section >= 0 ? ordinal == Section
                           : !section_taken &&
                                 dos::SameDirectory(FromStartDir(value), ".");
  if (mine) section_taken = true;
  skipping = !mine;
}

void TreatLine(std::string_view whole) {
  if (whole.empty() || whole[0] == ';' || whole[0] == '%') return;
  // A line counts with its first 128 characters, but for a host path.
  std::string l = ParseCfgline(Line(whole).view());
  if (l.empty()) return;
  // The first character always belongs to the key.
  std::size_t end = l.find_first_of(" =", 1);
  Word key = rt::UpperCase(std::string_view(l).substr(0, end));
  // A host path's value line is read again whole.
  bool host = end != std::string::npos && HostPathKey(key.view());
  if (key.view() == "AREA") {
    std::string all = ParseCfgline(whole);
    std::size_t v =
        end == std::string::npos ? end : all.find_first_not_of(" =", end);
    AreaLine(v == std::string::npos ? "" : std::string_view(all).substr(v));
    return;
  }
  if (pass == Pass::kAreas || skipping) return;
  if (!host && ParseCfgline(whole) != l)
    CfgNote(std::string(key.view()) +
            ": line longer than 128 characters; the rest is dropped");
  if (end == std::string::npos) {
    if (key.view() == "DUPES")
      DupesKey("", "");
    else if (IsSwitchKey(key.view()) || IsEitherKey(key.view()))
      SwitchKey(key.view());
    else if (IsValueKey(key.view()))
      CfgNote(std::string(key.view()) + ": no value given; line ignored");
    else
      UnknownKey(key.view());
    return;
  }
  if (IsSwitchKey(key.view())) {
    CfgNote(std::string(key.view()) +
            ": a switch stands alone and takes no value; line ignored");
    return;
  }
  if (!IsValueKey(key.view()) && !IsEitherKey(key.view())) {
    UnknownKey(key.view());
    return;
  }
  if (host) {
    l = ParseCfgline(whole);
    end = l.find_first_of(" =", 1);
  }
  std::size_t v = l.find_first_not_of(" =", end);
  if (v == std::string::npos) {
    CfgNote(std::string(key.view()) + ": no value given; line ignored");
    return;
  }
  std::string value = l.substr(v);
  if (!host && value.size() > Word::capacity) {
    value = Word(value).str();
    CfgNote(std::string(key.view()) + ": value cut to its first " +
            rt::Num(long(value.size())) + " characters");
  }
  std::string upper = rt::UpperCase(value);
  ValueKey(key.view(), value, upper);
}

// A line of an entry is never cut before its wrap character: a
// continuation line cut to nothing, or to blanks short of it, would be
// taken for none of the entry's when the list is read again. Said at the
// later of the two lines that set them; NEXTCOLLUMNS 0 acts as 1.
void CheckLineLength() {
  unsigned next = NextCols == 0 ? 1u : NextCols;
  if (lineLength >= next || (length_line == 0 && next_line == 0)) return;
  note_line = length_line > next_line ? length_line : next_line;
  CfgNote("MAXLINELENGTH: " + rt::Num(long(lineLength)) +
          " is below NEXTCOLLUMNS " + rt::Num(long(next)) + "; taken as " +
          rt::Num(long(next)));
  lineLength = uint8_t(next);
}

// Under LONGNAMES a DOS name needs the blank after it in the name field:
// with a narrower field its lookup compares only the name's characters, and
// LONGNAME.ZIP would take the entry of longname.zip-2024.zip. Said at the
// later of the two lines.
void CheckLongNamesColumn() {
  if (!LongNames || FirstCol >= kLongNamesFirstCol) return;
  note_line = longnames_line > firstcol_line ? longnames_line : firstcol_line;
  CfgNote("FIRSTCOLLUMN: " + rt::Num(long(FirstCol)) +
          " leaves no room for a DOS name and a blank under LONGNAMES; "
          "taken as " +
          rt::Num(long(kLongNamesFirstCol)));
  FirstCol = kLongNamesFirstCol;
}

// Reads the file `path` for `what`; a file that cannot be opened is
// passed over.
void ReadFile(std::string_view path, Pass what) {
  rt::Text f;
  rt::Assign(f, path);
  {
    rt::ChecksOff off;
    rt::Reset(f);
    if (rt::IOResult() != 0) return;
  }
  // The file counts among the run's own: it is no archive of the area.
  if (what == Pass::kSettings) dos::KeepOut(path);
  pass = what;
  note_file = path;
  note_line = length_line = next_line = longnames_line = firstcol_line = 0;
  areas_seen = 0;
  skipping = section_taken = false;
  std::string line;
  while (!rt::Eof(f)) {
    rt::ReadLn(f, line, rt::kWhole);
    ++note_line;
    TreatLine(line);
  }
  rt::Close(f);
  if (what == Pass::kSettings) {
    CheckLineLength();
    CheckLongNamesColumn();
  }
  note_file = {};
  pass = Pass::kSettings;
  skipping = false;
}

}  // namespace

int Section = kSectionOfDir;
std::string StartDir;

void ReadCfgFrom(std::string_view path) { ReadFile(path, Pass::kSettings); }

std::vector<std::string> BoardAreas(std::string_view path) {
  areas_found.clear();
  ReadFile(path, Pass::kAreas);
  return std::move(areas_found);
}

std::string CfgFile;

namespace {

// The options of the command line over what the file set.
void PutOptions() {
  if (ChangedOption >= 0) OnlyChanged = ChangedOption == 1;
  if (DupesOption == 0) FindDupes = Dupes::Off;
  if (DupesOption == 1 && FindDupes == Dupes::Off) FindDupes = Dupes::On;
  if (DupesOption == 2) FindDupes = Dupes::NoEntry;
  if (!StateOption.empty()) StateFile = StateOption;
}

}  // namespace

void ReadCfg() {
  if (!CfgFile.empty())
    ReadCfgFrom(CfgFile);
  else
    ReadCfgFrom(dos::ConfigDirectory() + "/TULVEK.CFG");
  PutOptions();
}

}  // namespace DizCFG
