// The walk's use of the state (platform/state.h): --changed passes over an
// archive unchanged since its entry was written, --dupes notes archives of
// the same content, and what the run wrote is recorded at the list's
// checkpoints.
#pragma once

#include <string>

#include "platform/dos.h"

namespace Tulvek {

// Opens the state when --changed or --dupes asks for it, after the worker
// is started and before the walk's first step; its files are kept out of
// the walk. A state that cannot be used is one note, and then none is.
void StateStart();
// Whether --changed passes the archive over: the state recorded its size,
// modification time and inode when its entry was last written, under the
// same settings, and the list still names it.
bool PassOverUnchanged(const dos::SearchRec& sr);
// An archive /N passed over, known to --dupes from then on.
void StatePassedOver(const dos::SearchRec& sr);
// --dupes, before an archive is imported: a note when its content is that
// of an archive known before it, counted in `duplicates`. True when it
// then gets no entry (NOENTRY).
bool DuplicateWithoutEntry(const dos::SearchRec& sr);
// After an archive was imported (and stamped by /T): its record, written
// at the next checkpoint.
void StateHandled(const dos::SearchRec& sr);
// A checkpoint of the list: the records of the entries it holds now are
// written, in one transaction.
void StateCheckpoint();
// After the walk's last checkpoint.
void StateEnd();

// The archives of the walk found to be duplicates.
extern int duplicates;
// The description of the entry last taken (its lines and statistics).
extern std::string lastDescription;

}  // namespace Tulvek
