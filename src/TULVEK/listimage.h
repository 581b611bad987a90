// The list as the run has it: read from disk once, changed in memory by
// every entry, and written out at checkpoints beside the board that serves
// it (see listimage.cc).
#pragma once

#include "TULVEK/entry.h"
#include "TULVEK/entrytext.h"

namespace Tulvek {

// The guarded block of an entry: the list read (the first time) or made
// anew, and the replacement file made beside it; a failure is the error
// exit.
void OpenForEntry();

// Applies the entry to the list in memory; it is kept until the next
// checkpoint, to be applied anew should the list have to be read again.
// Returns what became of the archive.
Outcome TakeEntry(Entry e);

// A checkpoint, when the last one is long enough ago.
void CheckpointIfDue();

// What the entries of the run did to the list as it was finally written:
// those of every checkpoint that put the list in place (or found it holding
// them already), counted against the list each was applied to last.
struct ListCounts {
  int added = 0;      // a new entry from a description file
  int replaced = 0;   // an old entry replaced by another
  int unchanged = 0;  // an old entry replaced by the same bytes
  int kept = 0;       // an old entry kept as it was
  int nodesc = 0;     // a new "not found" entry
  int failed = 0;     // no entry: the archive failed
  // Counts one archive by what became of it.
  void Add(Outcome o);
};
ListCounts WrittenCounts();

// Whether a writer kept a list the run replaced open past the bound, so
// that lines it wrote later may not have reached the list (a note said
// so): the run ends with at least exit code 1.
bool ListLinesMayBeLost();

// The entries of the list as the run has it (read from disk if it is not
// yet, once it stands still) whose name lines `pick` chooses, taken out
// with their continuation lines (RemoveEntries); the next checkpoint writes
// the list without them. Returns the name lines taken out; none when the
// list does not open.
std::vector<std::string> TakeOutEntries(
    const std::function<bool(std::string_view line)>& pick);

}  // namespace Tulvek
