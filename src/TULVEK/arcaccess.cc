// Archive access: the import of one archive and its statistics.
#include "TULVEK/tulvek.h"

namespace Tulvek {

rt::Str<7> ArcLength = "       ";
rt::Str<4> ArcNrFiles = "    ";
rt::Str<5> ArcRatio = " 0   ";

uint8_t CheckArcInfo() { return 42; }

// Until the archivers are wired in, every file reaches the entry writer
// without a description file.
void Import() { NewFileDesc(fnam.view(), ""); }

}  // namespace Tulvek
