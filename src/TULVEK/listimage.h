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
Applied TakeEntry(Entry e);

// A checkpoint, when the last one is long enough ago.
void CheckpointIfDue();

// The entries of the list as the run has it (read from disk if it is not
// yet, once it stands still) whose name lines `pick` chooses, taken out
// with their continuation lines (RemoveEntries); the next checkpoint writes
// the list without them. Returns the name lines taken out; none when the
// list does not open.
std::vector<std::string> TakeOutEntries(
    const std::function<bool(std::string_view line)>& pick);

}  // namespace Tulvek
