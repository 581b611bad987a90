// DizCFG: the settings with their built-in defaults, the configuration
// file, the command line and the command interpreter lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "runtime/bstr.h"

namespace DizCFG {

extern rt::Str<255> Fbbsname;
extern rt::Str<255> Nodiz;
// Host paths, kept whole.
extern rt::Whole Fbbspath;
extern rt::Whole Workpath;
extern rt::Whole Arcpath;
extern uint8_t NumOfDescfiles;
extern rt::Str<12> DescFiles[5];
// The never-process patterns: up to kMostBad (five was a DOS memory limit).
constexpr int kMostBad = 64;
extern uint8_t NumOfBad;
extern rt::Str<12> BadFiles[kMostBad];
extern bool Onlynewer;
extern bool AddArcInfo;
extern bool Touchfile;
extern bool DELGfx;
extern bool AddToTop;
// LONGNAMES: the walk offers names longer than 12 characters too.
extern bool LongNames;
// The narrowest name field that LONGNAMES takes: FIRSTCOLLUMN 14, room for
// every DOS name and the blank after it.
inline constexpr uint8_t kLongNamesFirstCol = 14;
extern bool ARJ;
extern bool ZIP;
extern bool LZH;
extern bool ARC;
extern bool ZOO;
// The opt-in types beyond the five: a type's row is tested when ALSOCHECK
// added it (Also...) and DONTCHECK did not switch it off (the switch),
// whatever the order of the two lines.
extern bool RAR;
extern bool SEVENZ;
extern bool PAK;
extern bool AlsoRAR;
extern bool Also7Z;
extern bool AlsoPAK;
extern uint8_t FirstCol;
extern uint8_t NextCols;
extern uint8_t lineLength;
extern uint8_t Maxlines;
extern uint16_t Idays;
// The wrap text in front of continuation lines: one character, or up to
// four as written between double quotes.
extern rt::Str<4> PreDesc;
extern rt::Str<255> DLCstring;
extern rt::Str<12> FindArc;
// How description files are read: CP437 as they are, UTF-8 converted.
extern dos::Charset DizCharset;
// PRUNE and --prune: after a walk that completed, the entries of files gone
// from the area are taken out of the list (On), also past the safety rules
// (All), or only said (Show).
enum class PruneMode : uint8_t { Off, On, All, Show };
extern PruneMode Prune;

// ONLYCHANGED (--changed): an archive unchanged since its entry was
// written, by the state, is passed over.
extern bool OnlyChanged;
// DUPES (--dupes): archives of the same content are noted; with NOENTRY
// one found later gets no entry.
enum class Dupes : uint8_t { Off, On, NoEntry };
extern Dupes FindDupes;
// STATEFILE (--state): the state database; empty: the default place.
extern rt::Whole StateFile;
// What the command line's options said of them, put over what the
// configuration file says once it is read: -1 nothing, else the value
// (--changed 1, --no-changed 0; --dupes 1, --dupes=noentry 2, --no-dupes 0).
extern int ChangedOption;
extern int DupesOption;
extern std::string StateOption;

// The command interpreter (kept whole on this platform).
extern std::string compath;
extern dos::SearchRec sr;

// The configuration file named by --config for this run; empty: TULVEK.CFG
// in the program's own directory (dos::ConfigDirectory).
extern std::string CfgFile;

// A configuration file of a board holds sections: each AREA = DIR line
// begins one, which ends at the next AREA line. An area's settings are
// those of the lines before the first AREA line and of its own section.
// Section: the section read, by the ordinal of its AREA line (0 the
// first), or kSectionOfDir: the first whose AREA is the current directory
// (none: the lines before the first AREA alone).
constexpr int kSectionOfDir = -1;
extern int Section;

// The areas of --area, in the order given: each a directory (as given,
// relative to the starting directory) and the --config file given last
// before it (empty: TULVEK.CFG). Empty: the current directory is the one
// area.
struct Area {
  std::string dir, cfg;
  int section = kSectionOfDir;  // under --board, its AREA line's ordinal
};
extern std::vector<Area> Areas;
// --summary: one line on standard error after each area.
extern bool AreaSummary;
// --summary=changes: the line only for an area where something changed,
// failed or that stopped; the notes that only inform only with it.
extern bool SummaryChanges;
// --board: every AREA of the configuration file is an area of the run.
extern bool Board;
// The directory the run started in: a relative AREA is taken from it.
extern std::string StartDir;
// Whether the command line gave the file mask.
extern bool MaskGiven;
// --prune, --prune=all, --prune=show and --no-prune, over what TULVEK.CFG
// set (ApplyOptions).
extern bool PruneGiven;
extern PruneMode PruneAsked;
// --dry-run: the run says what it would change and writes nothing: the
// list, FILES.BAK, the log and the state are opened for reading or not at
// all, nothing is stamped, and T goes at the end as ever.
extern bool DryRun;

// Exit codes of the Linux options.
constexpr int kUsageExit = 64;  // an unknown "--" option, a /P without a name
constexpr int kNoConfigExit = 66;  // the --config file cannot be opened

// Takes the Linux options out of the arguments that follow argument 0,
// before anything else runs: --version and --help end the run here,
// --config=FILE (or --config FILE) sets CfgFile, --area=DIR (or --area DIR)
// adds to Areas, --board makes the configuration file's AREA lines the
// areas (a usage error with --area, or when the file has none), -q or
// --quiet silences standard output (but not for /?), "--" ends the
// options. A single-dash argument that is no option gets a
// note and stays for the command line. An unknown option, a --config after
// the last --area or a --config file that cannot be opened ends the run
// with a message on standard error. Returns the other arguments.
std::vector<char*> TakeOptions(int argc, char** argv);
// The options of the command line that override TULVEK.CFG, applied once
// it is read.
void ApplyOptions();
// Reads TULVEK.CFG from the program's own directory, or CfgFile.
void ReadCfg();
// Reads the configuration file `path` (DOS or host path) as ReadCfg does;
// a file that cannot be opened changes nothing.
void ReadCfgFrom(std::string_view path);
// The AREA values of the configuration file `path`, in their order, as
// written; nothing is set and nothing said.
std::vector<std::string> BoardAreas(std::string_view path);
// Reads the command line: argv[0] .. argv[argc - 1] are the arguments that
// follow argument 0 (the program's own path is not among them).
void ReadParameter(int argc, char** argv);
// Module start-up: finds the command interpreter or ends the run (exit 2).
void Init();

}  // namespace DizCFG
