// The listings the archivers print, one layout per personality (PKUNZIP
// -vb, LHA l, ARJ l, ZOO l ...), whose last line holds the totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "personality.h"

namespace arc {

// The whole listing, every line ending in CR LF. `archive_length` is the
// archive file's length: where members keep no packed size of their own,
// the totals take it as the packed total.
std::string FormatListing(Personality p, const std::vector<Member>& members,
                          uint64_t archive_length = 0);
// The last line of a listing, without its line end.
std::string TotalsLine(Personality p, const std::vector<Member>& members,
                       uint64_t archive_length = 0);
// A number right-aligned in `width` columns; past that in kilobytes ("K"),
// then megabytes ("M").
std::string FitNumber(uint64_t v, std::size_t width);
// Percentage saved, rounded, 0 when nothing was saved, at most 99.
int SavedPercent(uint64_t length, uint64_t packed);
}  // namespace arc
