// Pruning. An entry of the list is pruned when its file is gone: no name
// the directory search offers (whatever the mask, DONTADOPT and the age
// filter leave out of the walk) finds it as the walk finds an archive's old
// entry, and nothing of that name is there. Only entries whose first word
// has the shape of a DOS name with an extension are ever pruned; anything
// else in the list is the sysop's text. An area that holds no file, or a
// list of at least 10 entries of which more than half would go, is taken
// for an area that is not there (unmounted, emptied): nothing is pruned
// unless PRUNE = ALL says so.
#include "TULVEK/prune.h"

#include <algorithm>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/listimage.h"
#include "TULVEK/nameindex.h"
#include "TULVEK/runpaths.h"
#include "platform/dos.h"
#include "runtime/bstr.h"

namespace Tulvek {

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = rt::UpCase(c);
  return u;
}

// Whether something that is no directory stands at that name, in any
// letter case: the run's own files, which the search never offers, do.
bool Present(std::string_view word) {
  return dos::IsRegularFile(word) || dos::NoDirectoryAt(word);
}

}  // namespace

std::string_view FirstWord(std::string_view line) {
  return line.substr(0, line.find_first_of(" \t"));
}

bool PrunableWord(std::string_view word) {
  std::size_t dot = word.find('.');
  if (dot == std::string_view::npos || dot < 1 || dot > 8) return false;
  std::string_view ext = word.substr(dot + 1);
  if (ext.empty() || ext.size() > 3) return false;
  for (char c : word.substr(0, dot))
    if (!IsNameChar(c) || c == '.') return false;
  bool letter = false;
  for (char c : ext) {
    if (!IsNameChar(c) || c == '.') return false;
    letter = letter || IsLetter(c);
  }
  return letter;
}

void AddName(AreaNames& names, std::string_view name) {
  if (name.empty()) return;
  names.upper.insert(Upper(name));
  if (std::find(names.lengths.begin(), names.lengths.end(), name.size()) ==
      names.lengths.end())
    names.lengths.push_back(name.size());
}

bool FindsLine(const AreaNames& names, std::string_view line,
               unsigned first_col) {
  // A name that finds the line is one of its beginnings: each length a name
  // has is looked up once.
  for (std::size_t n : names.lengths) {
    if (n > line.size()) continue;
    std::string head = Upper(line.substr(0, n));
    if (names.upper.count(head) && NameMatches(line, head, first_col))
      return true;
  }
  return false;
}

bool FewEnoughGone(std::size_t gone, std::size_t entries) {
  return entries < 10 || 2 * gone <= entries;
}

int PruneGone() {
  // The names in the area: every entry of the directory search.
  AreaNames names;
  bool regular = false;
  dos::SearchRec sr;
  dos::FindFirst("*.*", dos::AnyFile, sr);
  if (dos::DosError != 0 && dos::DosError != dos::kFileNotFound) {
    dos::Note(dos::GetDir(), "cannot be searched; nothing pruned");
    return 0;
  }
  for (; dos::DosError == 0; dos::FindNext(sr)) {
    AddName(names, sr.Name);
    if ((sr.Attr & dos::Directory) == 0) regular = true;
  }
  const unsigned col = FirstColumn();
  auto gone = [&](std::string_view line) {
    std::string_view w = FirstWord(line);
    return PrunableWord(w) && !FindsLine(names, line, col) && !Present(w);
  };
  // First only counted: the safety rules decide on the whole.
  std::size_t entries = 0, going = 0;
  TakeOutEntries([&](std::string_view line) {
    if (PrunableWord(FirstWord(line))) ++entries;
    if (gone(line)) ++going;
    return false;
  });
  if (going == 0) return 0;
  const bool all = DizCFG::Prune == DizCFG::PruneMode::All;
  if (!all && !regular) {
    dos::Note(ListName(),
              "nothing pruned: the area holds no file; PRUNE = ALL "
              "(--prune=all) prunes anyway");
    return 0;
  }
  if (!all && !FewEnoughGone(going, entries)) {
    dos::Note(ListName(), "nothing pruned: the files of " + rt::Num(going) +
                              " of " + rt::Num(entries) +
                              " entries are gone, more than half; PRUNE = ALL "
                              "(--prune=all) prunes anyway");
    return 0;
  }
  const bool show = DizCFG::Prune == DizCFG::PruneMode::Show || DizCFG::DryRun;
  std::vector<std::string> lines;
  if (show) {
    // Only said: the list stays as it is.
    TakeOutEntries([&](std::string_view line) {
      if (gone(line)) lines.emplace_back(line);
      return false;
    });
  } else {
    lines = TakeOutEntries(gone);
  }
  for (const std::string& line : lines) {
    std::string w(FirstWord(line));
    if (show) {
      dos::Note(w, "no such file in the area; its entry would be pruned");
      continue;
    }
    dos::Note(w, "no such file in the area; its entry is pruned");
    if (!DizFiles::logname.empty())
      rt::WriteLn(DizFiles::Flog,
                  "..." + w + " pruned: no such file in the area");
  }
  return int(lines.size());
}

}  // namespace Tulvek
