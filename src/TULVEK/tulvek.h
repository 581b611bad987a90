// Tulvek: run control, archive access and file-list maintenance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/bstr.h"
#include "runtime/text.h"

namespace Tulvek {

// Clock values read once at start.
extern uint16_t Hour, Min, Sec, Sec100, Year, Mon, Day, DayoW;
extern int32_t aday, gday;
// Day number: (year - 1900) * 365 + month * 30 + day in wrapping 16-bit.
int32_t DayNumber(uint16_t year, uint16_t month, uint16_t day);

// The program entry (returns the exit code on a normal end).
int Main(int argc, char** argv);
void Write_switch(bool sw);

// Run control: the batch walk.
void Process();
// The summary line of an area that could not be entered, ended with the
// code its run ends with; `shown` names it (empty in a run of several
// areas, where every note names its area).
void AreaNotEntered(const std::string& shown, int code);
// The walk's working values, used by the import.
extern rt::Str<255> fnam;  // the whole name, a long one too
extern rt::Str<3> fext;
extern std::string cdir;  // kept whole on this platform
extern uint8_t posi;
// The value of posi while no description file is chosen: an index no
// description-file table reaches.
inline constexpr uint8_t kNoDescFile = 42;
extern rt::Text fbbs;

// How the last Import dealt with its archive: a new entry from a
// description file, an old entry replaced, one replaced by the same bytes,
// an entry kept as it was, a "not found" entry written, or no entry because
// the archive failed.
enum class Outcome { Added, Replaced, Unchanged, Kept, NoDescription, Failed };
extern Outcome outcome;
// The archives of the run that failed (no entry, a note on standard error).
extern int failedArchives;
// The description files of the area's walk that were read as UTF-8 and
// converted to CP437.
extern int convertedDescriptions;
// The exit code of a walk that completed while some archives failed.
inline constexpr int kSomeFailedExit = 1;

// Archive access.
// Tells the DOS services which members Import will extract (the
// description files of TULVEK.CFG): once an area, before its walk.
void ExpectDescriptions();
void Import();
uint8_t CheckArcInfo();
// A name as one word of a command text: in double quotes when it holds a
// blank, a quote, "<", ">" or "|".
std::string QuoteArg(std::string_view word);
// The extraction command text for the archive in hand (`fnam` in `cdir`,
// the description file DescFiles[posi]).
std::string ExtractionCommand(std::string_view arg);
extern rt::Str<7> ArcLength;
extern rt::Str<4> ArcNrFiles;
extern rt::Str<5> ArcRatio;

// File-list maintenance.
// The list is held in memory as the run has it and written out at
// checkpoints (see listimage.cc).
void NewFileDesc(std::string_view fName, std::string_view Fdizname);
// Whether a line of the list as the run has it is the name line of `name`
// (the walk's already-listed test); a missing list names nothing, and one
// that cannot be read stays pending and names nothing. Once the list is in
// memory the test asks it alone, with no look at the disk.
bool ListNames(std::string_view name);
// A checkpoint: the list written out when the run has changed it.
void WriteList();
// The same, and the list in memory forgotten: the next use reads it anew.
void ForgetList();
extern rt::Str<79> Dval;
// Whether Dval's counter stood right after the name: then it is carried
// with every digit, the counter text widening where it must.
extern bool DvalWhole;

}  // namespace Tulvek
