// The files and columns a run works with, each rule written once: the list
// and its backup in the list's directory, the work directory T in the work
// path with the listing and the description files inside it, and the
// columns an entry begins its text in.
#pragma once

#include <string>
#include <string_view>

#include "DIZCFG/dizcfg.h"

namespace Tulvek {

// The file list: FILESBBSPATH (empty or ending in a separator) and its name.
inline std::string ListName() {
  return std::string(DizCFG::Fbbspath.view()) +
         std::string(DizCFG::Fbbsname.view());
}

// The list's backup, beside it whatever the list is called.
inline std::string BackupName() {
  return std::string(DizCFG::Fbbspath.view()) + "FILES.BAK";
}

// The work directory the archivers extract into.
inline std::string TempDirName() {
  return std::string(DizCFG::Workpath.view()) + "T";
}

// A file inside the work directory: a description file, the listing.
inline std::string TempFileName(std::string_view name) {
  return TempDirName() + "\\" + std::string(name);
}

// The archiver's listing of the archive in hand.
inline std::string ListingName() { return TempFileName("ARCINFO"); }

// The column a name line's text (or counter) begins in, and the column of
// the wrap character on continuation lines; columns below 1 are taken as 1.
inline unsigned FirstColumn() {
  return DizCFG::FirstCol == 0 ? 1u : DizCFG::FirstCol;
}
inline unsigned NextColumn() {
  return DizCFG::NextCols == 0 ? 1u : DizCFG::NextCols;
}

}  // namespace Tulvek
