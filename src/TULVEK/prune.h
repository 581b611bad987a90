// Pruning: after a walk that completed, the entries of files that are no
// longer in the area are taken out of the list (see prune.cc).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Tulvek {

// The first word of a list line: up to its first blank or tab.
std::string_view FirstWord(std::string_view line);

// Whether a first word names a file an entry may be pruned for: 1 to 8
// name characters, one dot, and 1 to 3 name characters of which at least
// one is a letter. Headers, comments, "v1.0", "Welcome.", names without a
// dot and numbered parts such as ".001" are none.
bool PrunableWord(std::string_view word);

// The names of the area, each as the lookup of an old entry takes it.
struct AreaNames {
  std::unordered_set<std::string> upper;  // every name in upper case
  std::vector<std::size_t> lengths;       // their lengths, each once
};
void AddName(AreaNames& names, std::string_view name);
// Whether one of the names finds `line` as its old entry's name line
// (NameMatches with the name field of `first_col`).
bool FindsLine(const AreaNames& names, std::string_view line,
               unsigned first_col);

// What the half rule allows: false when more than half of at least 10
// entries would go.
bool FewEnoughGone(std::size_t gone, std::size_t entries);

// The prune of the area in the current directory, after a walk that
// completed, by the PRUNE setting: the entries of files gone taken out of
// the list in memory (or only said, with SHOW and in a dry run), each with
// a note and a log record. Returns how many entries went (or would go).
int PruneGone();

}  // namespace Tulvek
