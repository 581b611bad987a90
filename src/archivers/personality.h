// The personalities of the archiver program: the DOS archiver whose name it
// was started under, read from the one table of them (archivers.def).
#pragma once

#include <cstddef>
#include <iterator>

namespace arc {

enum class Personality {
#define ARCHIVER(id, name, list, extract, lists_as) id,
#include "archivers.def"
#undef ARCHIVER
};

// The listing layouts: several archivers list as one of them does.
enum class ListsAs { Pkunzip, Arj, Lha, Zoo };

struct Archiver {
  Personality who;
  const char* name;     // the program's name without ".EXE"
  const char* list;     // the listing's words before the archive
  const char* extract;  // the extraction's words before archive and member
  ListsAs lists_as;
};

inline constexpr Archiver kArchivers[] = {
#define ARCHIVER(id, name, list, extract, lists_as) \
  {Personality::id, name, list, extract, ListsAs::lists_as},
#include "archivers.def"
#undef ARCHIVER
};

// The row of `p`: the rows stand in the order of the personalities.
inline const Archiver& ArchiverOf(Personality p) {
  return kArchivers[static_cast<std::size_t>(p)];
}
constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < std::size(kArchivers); ++i)
    if (static_cast<std::size_t>(kArchivers[i].who) != i) return false;
  return true;
}
static_assert(RowsInOrder());

}  // namespace arc
