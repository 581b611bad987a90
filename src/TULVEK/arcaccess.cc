// Archive access: one archive listed by its archiver, its description file
// chosen from the listing and extracted, the find reported, and the archive
// handed to the entry writer.
#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/runpaths.h"
#include "TULVEK/totals.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"
#include "platform/testpoint.h"

namespace Tulvek {

rt::Str<7> ArcLength = "       ";
rt::Str<4> ArcNrFiles = "    ";
rt::Str<5> ArcRatio = " 0   ";

namespace {

using namespace DizCFG;

struct ArcType {
  const char* ext;
  bool* on;
  const char* lister;
  const char* options;
  const char* extract;
  bool* also = nullptr;  // an opt-in type: tested only when ALSOCHECK adds it
};

// Tested in this order; the first whose type equals `fext` and whose switch
// is set is taken. The opt-in types come after the five; ".7Z" is what the
// last three characters of a name like FOO.7Z are.
const ArcType kTypes[] = {
    {"ZIP", &ZIP, "PKUNZIP", " -vb ", "PKUNZIP -o"},
    {"ARJ", &ARJ, "ARJ", " l -y ", "ARJ e -y"},
    {"LZH", &LZH, "LHA", " l /m- ", "LHA e /m-"},
    {"ARC", &ARC, "ARC", " l ", "ARC e"},
    {"ZOO", &ZOO, "ZOO", " l ", "ZOO eO"},
    {"RAR", &RAR, "UNRAR", " l ", "UNRAR e", &AlsoRAR},
    {".7Z", &SEVENZ, "7Z", " l ", "7Z e", &Also7Z},
    {"PAK", &PAK, "PAK", " l ", "PAK e", &AlsoPAK},
};

// Characters `from` (counted from 1) to `to` of `l`, as far as they exist.
std::string Columns(std::string_view l, std::size_t from, std::size_t to) {
  if (from > l.size()) return {};
  return std::string(l.substr(from - 1, to - from + 1));
}

bool CharIs(std::string_view l, std::size_t pos, char c) {
  return pos <= l.size() && l[pos - 1] == c;
}

// Whether the listing line names the file `name`: the name standing whole,
// after the line's start, a blank or a directory separator, and before the
// line's end or a blank (OLDFILE_ID.DIZ is not FILE_ID.DIZ, DOCS/FILE_ID.DIZ
// is).
bool Names(std::string_view l, std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t at = l.find(name); at != std::string_view::npos;
       at = l.find(name, at + 1)) {
    char before = at == 0 ? ' ' : l[at - 1];
    std::size_t end = at + name.size();
    char after = end == l.size() ? ' ' : l[end];
    if ((before == ' ' || before == '\t' || before == '\\' || before == '/') &&
        (after == ' ' || after == '\t'))
      return true;
  }
  return false;
}

void UpcaseInPlace(std::string& s) {
  for (char& c : s) c = rt::UpCase(c);
}

// Why the archive in hand failed (its archiver or interpreter could not
// start, crashed, ran too long, found it damaged); empty while it has not.
std::string failure;

// T removed or replaced while the run works in it is the runtime-error
// stop 3 at once, before the archive in hand gets an entry: what a command
// wrote there is gone, and every later archive would fail the same way.
// Looked at once an archive, after its last command: T gone before or
// during a command is gone after it too, and what a command found in a T
// put in its place never reaches the list.
void CheckTempDir() {
  if (int rc = dos::CheckLockedDir(); rc != 0) rt::RunError(rc);
}

// Extracts DescFiles[posi] from the archive into the temporary directory.
void invoke_xtract(std::string_view arg) {
  int rc = dos::ChDir(TempDirName());
  if (rc != 0) rt::RunError(rc);
  std::vector<std::string> keep = dos::DirNames(".");
  rt::Exec(compath, ExtractionCommand(arg));
  dos::TestPoint("import.extracted");
  CheckTempDir();
  failure = dos::CommandFailure();
  // Nothing but the member stays: an archiver that crashed or was ended
  // leaves its unfinished file behind, and one ended for running too long
  // or failing delivers nothing at all.
  dos::RemoveOthers(
      ".", keep, failure.empty() ? DescFiles[posi].view() : std::string_view());
  DizFiles::PutFAttr(DescFiles[posi].view(), false, false, false, false);
  rc = dos::ChDir(cdir);
  if (rc != 0) rt::RunError(rc);
}

// Whether the extraction delivered the description file `name` of the
// temporary directory: a regular file, written by an archiver that was not
// ended for running too long, holding more than blanks, line ends and
// Ctrl-Z once it is in CP437 (a file in UTF-8 is converted in place first).
// One that does not count is deleted, so that it neither stands for the
// archive nor stays in the temporary directory.
bool Delivered(std::string_view desc, bool overran) {
  std::string name = TempFileName(desc);
  bool text = false, converted = false;
  if (!overran && dos::IsRegularFile(name)) {
    // From here on every rule reads it in CP437, whatever its author wrote
    // it in.
    if (int rc = dos::FileToCp437(name, DizCharset, converted); rc != 0)
      rt::RunError(rc);
    rt::ChecksOff off;
    rt::Text f;
    rt::Assign(f, name);
    rt::Reset(f);
    std::string l;
    while (rt::IOResult() == 0 && !text && !rt::Eof(f)) {
      rt::ReadLn(f, l, 255);
      text = l.find_first_not_of(" \t\r\n") != std::string::npos;
    }
    rt::Close(f);
    rt::IOResult();
  }
  if (!text)
    DizFiles::DeleteFile(name);
  else if (converted)
    ++convertedDescriptions;
  return text;
}

}  // namespace

std::string QuoteArg(std::string_view word) {
  // The interpreter splits at every blank character and gives the quote and
  // the redirection characters a meaning.
  if (word.find_first_of(std::string_view(" \t\r\n\v\f\"<>|", 10)) ==
      std::string_view::npos)
    return std::string(word);
  std::string q = "\"";
  for (char c : word) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string ExtractionCommand(std::string_view arg) {
  return "/C " + std::string(arg) + " " +
         QuoteArg(cdir + "\\" + std::string(fnam.view())) + " " +
         QuoteArg(DescFiles[posi].view()) + " >NUL";
}

uint8_t CheckArcInfo() {
  uint8_t result = kNoDescFile;
  rt::Text f;
  rt::Assign(f, ListingName());
  {
    rt::ChecksOff off;
    rt::Reset(f);
    if (rt::IOResult() != 0) return kNoDescFile;
  }
  std::string l;
  while (!rt::Eof(f) && dos::DosError == 0 && result == kNoDescFile) {
    rt::ReadLn(f, l, 255);
    UpcaseInPlace(l);
    for (uint8_t n = 0; n < NumOfDescfiles && n < 5; ++n) {
      std::string_view name = DescFiles[n].view();
      if (Names(l, name)) result = n;
    }
  }
  while (!rt::Eof(f) && dos::DosError == 0) {
    rt::ReadLn(f, l, 255);
  }
  rt::Close(f);

  const TotalsLayout* layout = nullptr;
  for (const TotalsLayout& t : kTotalsLayouts) {
    if (CharIs(l, t.mark_column, t.mark)) {
      layout = &t;
      break;
    }
  }
  if (layout) {
    ArcRatio = Columns(l, layout->ratio.from, layout->ratio.to);
    ArcNrFiles = Columns(l, layout->files.from, layout->files.to);
    ArcLength = Columns(l, layout->length.from, layout->length.to);
  } else {
    // An empty last line, or one that fits no layout (a damaged archive, an
    // archiver's error text): the figures are unknown, and an entry never
    // carries another archive's.
    ArcRatio = " ?";
    ArcNrFiles = " ?";
    ArcLength = " ?";
  }
  DizFiles::DeleteFile(ListingName());
  return result;
}

int failedArchives = 0;
int convertedDescriptions = 0;
Outcome outcome = Outcome::NoDescription;

void ExpectDescriptions() {
  // What the extraction after a listing asks for: a listing run without a
  // process of its own brings them back with it.
  std::vector<std::string> expected;
  for (uint8_t d = 0; d < NumOfDescfiles && d < 5; ++d)
    expected.emplace_back(DescFiles[d].view());
  dos::ExpectMembers(expected);
}

void Import() {
  failure.clear();
  cdir = dos::GetDir();
  fnam = sr.Name;
  std::string_view n = fnam.view();
  fext = rt::UpperCase(n.size() > 3 ? n.substr(n.size() - 3) : n);
  posi = kNoDescFile;
  const ArcType* type = nullptr;
  for (const ArcType& t : kTypes) {
    if (fext == t.ext && *t.on && (!t.also || *t.also)) {
      type = &t;
      break;
    }
  }
  if (type) {
    std::string cmd =
        " /C " + QuoteArg(std::string(Arcpath.view()) + type->lister) +
        type->options + QuoteArg(n) + " >" + QuoteArg(ListingName()) + " ";
    rt::Exec(compath, cmd);
    dos::TestPoint("import.listed");
    failure = dos::CommandFailure();
    posi = CheckArcInfo();
    if (!failure.empty())
      posi = kNoDescFile;  // a listing cut short names nothing
    if (posi >= kNoDescFile) CheckTempDir();  // no command follows
    if (posi < kNoDescFile) {
      dos::TestPoint("import.extract");
      invoke_xtract(type->extract);
      if (!Delivered(DescFiles[posi].view(), !failure.empty()))
        posi = kNoDescFile;
    }
  }
  if (!failure.empty()) {
    // No entry: a later run tries the archive again; a listed one keeps
    // its old entry. The note names the archive once.
    for (const std::string& named :
         {std::string(n) + ": ", cdir + "\\" + std::string(n) + ": "})
      if (failure.rfind(named, 0) == 0) failure.erase(0, named.size());
    dos::Note(n, failure);
    if (!DizFiles::logname.empty())
      rt::WriteLn(DizFiles::Flog,
                  "..." + std::string(n) + " failed: " + failure);
    outcome = Outcome::Failed;
    ++failedArchives;
  } else if (posi < kNoDescFile) {
    std::string desc(DescFiles[posi].view());
    rt::WriteLn(rt::Output, "..." + desc + " found in " + std::string(n) +
                                " and added to " +
                                std::string(Fbbsname.view()));
    if (!DizFiles::logname.empty())
      rt::WriteLn(DizFiles::Flog,
                  "..." + desc + " found in " + std::string(n) + " added");
    NewFileDesc(n, desc);
  } else {
    NewFileDesc(n, "");
  }
  if (dos::DosError != 0)
    rt::WriteLn(rt::Output, "Dos error #" + rt::Num(dos::DosError) + "..." +
                                std::string(fext.view()) +
                                " Archiver In Path?");
}

}  // namespace Tulvek
