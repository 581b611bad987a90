// The entry writer's rules: an archive's entry as the list holds it, built
// from its description file (or the "not found" text), its counter and its
// statistics.
//
// An entry is its name line (the archive name in the name field, the
// counter text with a template, then the first description line) and the
// continuation lines (the wrap character in the next column, then one
// description line each), closed by a line of the wrap character and, with
// AddArcInfo, the statistics. An archive without a description file gets
// the name line alone, with the "not found" text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"

namespace Tulvek {

// One archive's entry as the writer was given it, so that it can be applied
// to the list again when the list has to be read anew.
struct Entry {
  std::string name;
  bool named = false;              // a description file was named
  bool opened = false;             // ... and could be read
  std::vector<std::string> lines;  // its lines as Readsp gave them
  std::string stats;               // the statistics text, with AddArcInfo
};

// Reads the next description line, without the characters from 80h up
// when DELGfx is set.
std::string Readsp(rt::Text& f);

// Reads the description file `Fdizname` of the work directory into the
// entry, from its first line that holds more than blanks and tabs, as many
// lines as the entry can take, and deletes it. With an empty name the entry
// is the "not found" one.
Entry Record(std::string_view fName, std::string_view Fdizname);

// The entry's lines, each followed by CR LF, with the counter Dval holds;
// none when a description file was named but could not be read.
std::string EntryText(const Entry& e);

// Appends text to `out` as lines of the list: split at CR, CR LF and lone
// LF, Ctrl-Z dropped, every line ended by CR LF.
void AsLines(std::string_view text, std::string& out);

}  // namespace Tulvek
