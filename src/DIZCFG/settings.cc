// The settings with their built-in defaults. Every value below holds its
// default from the moment the program is loaded; the configuration file and
// then the command line may change it, and from then on it is only read.
#include "DIZCFG/dizcfg.h"

namespace DizCFG {

rt::Str<255> Fbbsname = "FILES.BBS";
rt::Str<255> Nodiz = " File imported by TULVEK v0.9";
rt::Whole Fbbspath;
rt::Whole Workpath;
rt::Whole Arcpath;
uint8_t NumOfDescfiles = 1;
rt::Str<12> DescFiles[5] = {"FILE_ID.DIZ", "", "", "", ""};
uint8_t NumOfBad = 0;
rt::Str<12> BadFiles[5];
bool Onlynewer = false;
bool AddArcInfo = false;
bool Touchfile = false;
bool DELGfx = false;
bool AddToTop = false;
bool LongNames = false;
bool ARJ = true;
bool ZIP = true;
bool LZH = true;
bool ARC = true;
bool ZOO = true;
bool RAR = true;
bool SEVENZ = true;
bool PAK = true;
bool AlsoRAR = false;
bool Also7Z = false;
bool AlsoPAK = false;
uint8_t FirstCol = 14;
uint8_t NextCols = 14;
uint8_t lineLength = 78;
uint8_t Maxlines = 20;
uint16_t Idays = 0;
rt::Str<4> PreDesc = " ";
rt::Str<255> DLCstring;
rt::Str<12> FindArc = "*.*";
dos::Charset DizCharset = dos::Charset::Detect;
PruneMode Prune = PruneMode::Off;

std::string compath;
dos::SearchRec sr;

}  // namespace DizCFG
