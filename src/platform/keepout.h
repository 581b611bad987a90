// The files a run keeps for itself (its list, the list's backup, its log,
// its configuration file), which the directory search never offers as
// entries of the file area. They are told by device and inode, not by
// name: a hard link, a symbolic link or a name in another letter case is
// still the same file. The platform's own; above it only dos::KeepOut
// (platform/dos.h) records them.
#pragma once

#include <cstdint>

namespace dos::keepout {

// Whether the file with this device and inode is one the run keeps.
bool Has(uint64_t dev, uint64_t ino);

// Records the file with this device and inode: one of the run's own files
// that took the place of another (a list or backup replaced by renaming).
void Add(uint64_t dev, uint64_t ino);

// Forgets every recorded file (a test's fresh start).
void Clear();

}  // namespace dos::keepout
