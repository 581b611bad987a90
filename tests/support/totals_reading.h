// The design module's reading of the last line of a listing (its own table
// of layouts), for the archiver tests to check their listings against: what
// the archivers write, the module reads as the DOS programs' totals.
#pragma once

#include <string>

#include "TULVEK/totals.h"

namespace testutil {

struct Totals {
  int rule = 0;  // the row of Tulvek's layouts that held, from 1; 0 for none
  std::string ratio, count, length;
};

// Tulvek's reading of the last line of a listing: the first layout whose mark
// stands, each field padded to its width.
inline Totals ReadTotals(const std::string& line) {
  auto cols = [&](Tulvek::TotalsField f) {
    std::string s =
        line.size() >= f.from ? line.substr(f.from - 1, f.to - f.from + 1) : "";
    s.resize(f.to - f.from + 1, ' ');
    return s;
  };
  int rule = 0;
  for (const Tulvek::TotalsLayout& t : Tulvek::kTotalsLayouts) {
    ++rule;
    if (t.mark_column <= line.size() && line[t.mark_column - 1] == t.mark)
      return {rule, cols(t.ratio), cols(t.files), cols(t.length)};
  }
  return {};
}

}  // namespace testutil
