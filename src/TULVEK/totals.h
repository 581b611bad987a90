// The totals lines the import takes an archive's figures from. The last line
// of a listing is told apart by one character at a fixed column, then read in
// fixed columns; the rows are tried in order and the first whose mark stands
// there is the line's layout. Columns count from 1, a field runs from `from`
// to `to` inclusive, and a line too short for a field gives what it has.
//
// A plain table with no host behind it: the archivers' tests read the lines
// their listings end in by these same rows.
#pragma once

#include <cstddef>
#include <string_view>

namespace Tulvek {

struct TotalsField {
  std::size_t from, to;
};

struct TotalsLayout {
  std::string_view archiver;  // whose listing ends in this line
  std::size_t mark_column;
  char mark;
  TotalsField ratio, files, length;
};

// UNRAR and 7Z end their listings as PKUNZIP does, ARC and PAK as ZOO does.
inline constexpr TotalsLayout kTotalsLayouts[] = {
    {"PKUNZIP", 28, '%', {26, 28}, {52, 55}, {1, 7}},
    {"LHA", 7, 'f', {36, 40}, {3, 6}, {17, 23}},
    {"ARJ", 8, 'f', {37, 40}, {4, 7}, {17, 23}},
    {"ZOO", 13, '%', {11, 14}, {25, 28}, {2, 8}},
};

}  // namespace Tulvek
