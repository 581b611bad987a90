// The entry writer: the entry of an archive built from its description
// file, and NewFileDesc, which applies it to the list in memory.
#include "TULVEK/entry.h"

#include <string>
#include <utility>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/listimage.h"
#include "TULVEK/runpaths.h"
#include "TULVEK/runstate.h"
#include "TULVEK/tulvek.h"
#include "platform/testpoint.h"

namespace Tulvek {

namespace {

using Line = rt::Str<255>;

// The counter text: the template with the carried digits right-aligned in
// its middle positions. A counter that stood right after the name (`whole`)
// keeps every digit: where they outnumber the middle positions, they take
// all of them and more, between the template's first and last characters.
std::string CounterText(std::string_view tmpl, std::string_view digits,
                        bool whole) {
  std::string text(tmpl);
  std::size_t m = text.size();
  if (m <= 2 || digits.empty()) return text;
  if (whole && digits.size() > m - 2)
    return text.front() + std::string(digits) + text.back();
  std::size_t pos = m - 1;  // one past the last middle position
  std::size_t d = digits.size();
  while (pos > 1 && d > 0) text[--pos] = digits[--d];
  return text;
}

Line Cut(std::string_view s) { return Line(s.substr(0, DizCFG::lineLength)); }

// The name line's prefix: the name in a field of FirstCol - 1 characters,
// then, with a counter template, the counter text and one blank.
Line Prefix(std::string_view name) {
  if (dos::IsLongName(name) && name.size() + 1 >= FirstColumn()) {
    // A long name that reaches the end of the name field is kept whole: it,
    // one blank, and what follows the name field in any prefix (the counter
    // text and its blank, with a template).
    Line field = Prefix({});
    return Line(std::string(name) + " " +
                std::string(field.view().substr(FirstColumn() - 1)));
  }
  std::string work(255, ' ');
  work.replace(0, name.size() < 255 ? name.size() : 255, name.substr(0, 255));
  std::size_t col = FirstColumn() - 1;
  std::string_view tmpl = DizCFG::DLCstring.view();
  if (tmpl.empty()) return Line(std::string_view(work).substr(0, col));
  std::string counter = CounterText(tmpl, Dval.view(), DvalWhole);
  if (col < work.size()) {
    std::size_t n =
        counter.size() < work.size() - col ? counter.size() : work.size() - col;
    work.replace(col, n, counter, 0, n);
  }
  return Line(std::string_view(work).substr(0, col + counter.size() + 1));
}

std::string Indent() {
  return std::string(NextColumn() - 1, ' ') + DizCFG::PreDesc.str();
}

// A description line with its tabs turned into blanks up to the next
// multiple of 8 from the line's own start, as a BBS shows them: the cut at
// MAXLINELENGTH then counts what the reader sees.
std::string ExpandTabs(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c != '\t') {
      out += c;
      continue;
    }
    out.append(8 - out.size() % 8, ' ');
  }
  return out;
}

// Appends a line as the list holds it once written and read back.
void Emit(std::string_view line, std::string& out) {
  AsLines(std::string(line) + "\r\n", out);
}

}  // namespace

void AsLines(std::string_view text, std::string& out) {
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == 0x1A) continue;
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    out += c;
    open = true;
  }
  if (open) out += "\r\n";
}

std::string EntryText(const Entry& e) {
  std::string text;
  Line D = Prefix(e.name);
  if (!e.named) {
    Line L = D;
    L += DizCFG::Nodiz.view();
    Emit(Cut(L.view()).view(), text);
    return text;
  }
  if (!e.opened) return text;
  Line L = D;
  if (!e.lines.empty()) L += Line(ExpandTabs(e.lines[0])).view();
  Emit(Cut(L.view()).view(), text);
  std::string indent = Indent();
  for (std::size_t i = 1; i < e.lines.size(); ++i) {
    // Five characters or fewer, counted before the tabs are expanded.
    if (e.lines[i].size() <= 5) continue;
    L = indent;
    L += ExpandTabs(e.lines[i]);
    Emit(Cut(L.view()).view(), text);
  }
  L = indent;
  L += e.stats;
  Emit(L.view(), text);
  return text;
}

std::string Readsp(rt::Text& f) {
  std::string P;
  rt::ReadLn(f, P, Line::capacity);
  if (!DizCFG::DELGfx) return P;
  std::string S;
  for (char c : P)
    if (static_cast<unsigned char>(c) < 0x80) S += c;
  return S;
}

Entry Record(std::string_view fName, std::string_view Fdizname) {
  Entry e;
  e.name = std::string(fName);
  e.named = !Fdizname.empty();
  if (!e.named) return e;
  std::string diz = TempFileName(Fdizname);
  rt::Text f;
  if (DizFiles::FileExists(diz)) {
    rt::Assign(f, diz);
    {
      rt::ChecksOff off;
      rt::Reset(f);
    }
    e.opened = rt::IOResult() == 0;
  }
  if (e.opened) {
    // The first line is the first that holds something: empty lines and
    // lines of blanks and tabs before it are passed over, uncounted.
    while (!rt::Eof(f)) {
      std::string S = Readsp(f);
      if (S.find_first_not_of(" \t") == std::string::npos) continue;
      e.lines.push_back(std::move(S));
      break;
    }
    unsigned lines = 1;
    while (!rt::Eof(f) && DizCFG::Maxlines > lines) {
      e.lines.push_back(Readsp(f));
      ++lines;
    }
    rt::Close(f);
    if (DizCFG::AddArcInfo) {
      e.stats = "Len:" + ArcLength.str() + " #Files:" + ArcNrFiles.str() +
                " Ratio:" + ArcRatio.str();
    }
  }
  DizFiles::DeleteFile(diz);
  return e;
}

void NewFileDesc(std::string_view fName, std::string_view Fdizname) {
  // The guarded block: the list opened (the first time) or created, and
  // the replacement file made beside it; a failure is the error exit.
  OpenForEntry();
  dos::TestFault("list-entry");
  Entry e = Record(fName, Fdizname);
  outcome = TakeEntry(std::move(e));
  CheckpointIfDue();
}

}  // namespace Tulvek
