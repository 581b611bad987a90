// The archiver program's work, callable from any program: one listing or
// one extraction, as the DOS archiver of its name (a row of archivers.def:
// PKUNZIP.EXE, ARJ.EXE, LHA.EXE ...) does it. The listing goes to standard
// output, messages to standard error.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace arc {

// The DOS handle the listing is written to: standard output (1) unless
// the archiver worker gives it the command's output (platform/memfiles.h).
void ListingTo(int handle);

// The name a program started as `argv0` runs under: its last component in
// capitals, without its extension ("PKUNZIP" for ".../pkunzip.exe").
std::string RunsUnder(std::string_view argv0);

// argv[0] chooses the personality; returns the exit code.
int Main(int argc, char** argv);

// In the archiver worker, what the last command's listing read, kept for
// the extraction from the same archive that follows it.
//
// Forgets it: a command that runs no listing keeps none.
void ForgetListed();
// The name of the archiver the kept listing ran as and what the look at its
// archive found when it was opened; false when none is kept.
bool ListedArchive(std::string& program, struct stat& seen);
// Extracts `member` from the kept archive as that archiver's extraction of
// it would, making it in memory (memfiles::TakeMade) and saying on standard
// error what it would say; returns its exit code. -1, with nothing done,
// when none is kept or the archive holds no member of that name.
int ExtractFromListed(const std::string& member);

// Whether `words` (the program's name as written, then its words) ask one
// of the archivers, by its bare name, to extract one member with its own
// extraction words: `program` receives the archiver's name, `archive` the
// archive's host path as written and `member` the member. False for an
// archive named with a drive.
bool IsExtraction(const std::vector<std::string>& words, std::string& program,
                  std::string& archive, std::string& member);

}  // namespace arc
