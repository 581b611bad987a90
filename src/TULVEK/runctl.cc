// Run control: the batch walk over the entries of the file area.
#include <algorithm>
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "KEYBX/keybx.h"
#include "TULVEK/listimage.h"
#include "TULVEK/prune.h"
#include "TULVEK/runpaths.h"
#include "TULVEK/runstate.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"

namespace Tulvek {

// The working values of the archive import.
rt::Str<255> fnam;  // a long name too
rt::Str<3> fext;
std::string cdir;
uint8_t posi = kNoDescFile;
rt::Text fbbs;

namespace {

constexpr uint16_t kEsc = 0x011B;

struct DateTime {
  uint16_t year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0;
};

bool Check = false;  // true: the current entry is not processed
uint8_t x = 0;       // pattern index, then the name's length
rt::Text fdiz;       // FILES.BAK
DateTime Dt;         // the current entry's date
int32_t fday = 0;    // its day number

// Reads the pending code and takes the error exit on a failure.
void CheckFile() {
  int c = rt::IOResult();
  if (c > 0) DizFiles::Ferror(c);
}

// A directory operation with error checks off: its failure becomes the
// pending code.
void DirOp(int (*op)(std::string_view), const std::string& name) {
  rt::ChecksOff off;
  int rc = op(name);
  if (rc != 0) rt::SetIO(rc);
}

void OpenLog() {
  {
    rt::ChecksOff off;
    // A link a BBS put at the log is a log that cannot be opened.
    DizFiles::Flog.own_links = true;
    rt::Assign(DizFiles::Flog, DizFiles::logname.view());
    if (DizFiles::FileExists(DizFiles::logname.view()))
      rt::Append(DizFiles::Flog);
    else
      rt::Rewrite(DizFiles::Flog);
  }
  CheckFile();
  rt::WriteLn(DizFiles::Flog, "\r " + rt::Num(Year) + " ! " + rt::Num(Mon) +
                                  " ! " + rt::Num(Day) + "   " + rt::Num(Hour) +
                                  ":" + rt::Num(Min) + "\r...Begin TULVEK");
}

// The largest list a run takes: no board has one near it, a sparse or
// runaway file does, and a run holds its list in memory.
constexpr int64_t kLargestList = int64_t(1) << 30;

// Before anything is made: the list as the run will take it. One further
// hard-linked by another user, or too large to hold, is the error exit.
void CheckList() {
  int64_t size = -1;
  if (int rc = dos::CheckLinks(ListName(), size); rc != 0) DizFiles::Ferror(rc);
  if (size > kLargestList) {
    // The error exit's note says it.
    dos::SetLastFailure({ListName(),
                         "larger than 1 GiB, too large for a file list",
                         dos::kNotEnoughMemory});
    DizFiles::Ferror(dos::kNotEnoughMemory);
  }
}

// Whether a line of the list already names the entry: the list as the run
// has it, read from disk the first time with error checks off like the
// backup.
bool Listed(std::string_view name) {
  x = uint8_t(name.size());
  return ListNames(name);
}

// The file inside T that a run holds locked for its whole life; its name
// is longer than a DOS name, so no extraction can write it.
constexpr std::string_view kRunLock = "TULVEK-RUN.LOCK";

// What a run that was stopped can leave in T: the listing, a description
// file, an archiver's unfinished temporary file ("TVK", its process number,
// six characters).
bool LeftByARun(std::string_view n) {
  if (dos::SameName(n, "ARCINFO")) return true;
  for (std::size_t i = 0; i < DizCFG::NumOfDescfiles && i < 5; ++i)
    if (dos::SameName(n, DizCFG::DescFiles[i].view())) return true;
  if (n.size() < 10 || n.substr(0, 3) != "TVK") return false;
  std::string_view digits = n.substr(3, n.size() - 9);
  std::string_view tail = n.substr(n.size() - 6);
  auto isdigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isalnum = [&](char c) {
    return isdigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  for (char c : digits)
    if (!isdigit(c)) return false;
  for (char c : tail)
    if (!isalnum(c)) return false;
  return true;
}

// Step 2: makes T with its lock taken. A T left by a run that has ended
// (its lock free or missing), holding only what a run leaves, is removed
// first; any other T directory is the error exit. Something else named T
// (an upload, in any letter case) is left as it is, with a note: this run
// then makes its T in a private directory of its own, as if WORKPATH named
// it, so that a file in the area never stops every run.
void MakeTempDir() {
  // The private directories of tools that killed runs left go first.
  dos::RemoveLeftPrivateDirs();
  std::string tdir = TempDirName();
  if (dos::NoDirectoryAt(tdir)) {
    std::string own;
    if (int rc = dos::MakeRunPrivateDir(own); rc != 0) DizFiles::Ferror(rc);
    std::string shown = dos::HostPath(tdir);
    if (!shown.empty() && shown[0] != '/') shown = dos::GetDir() + "/" + shown;
    dos::Note(shown,
              "not a directory, left as it is; this run makes its T in " + own);
    DizCFG::Workpath = own;
    tdir = TempDirName();
  }
  int c = dos::MakeLockedDir(tdir, kRunLock);
  if (c == dos::kAccessDenied &&
      dos::RemoveLeftDir(tdir, kRunLock, LeftByARun) == 0) {
    dos::NoteText("removed the temporary directory " + dos::ShownName(tdir) +
                  " left by a run that was stopped");
    c = dos::MakeLockedDir(tdir, kRunLock);
  }
  if (c > 0) DizFiles::Ferror(c);
}

// The area walked is the current directory: no program there or below it
// runs. An archiver path relative to it is said to be of no use once; the
// interpreter then finds no archiver there.
void GuardPrograms() {
  dos::SetArea(dos::GetDir());
  std::string_view arcpath = DizCFG::Arcpath.view();
  if (dos::IsRelativeDosPath(arcpath))
    dos::WarnOf("ARCPATH",
                "\"" + std::string(arcpath) +
                    "\" is a relative path; no archiver is run from it");
}

// The area's figures for --summary: the files handed to the import, by
// what became of them as the walk met them (a run that writes counts the
// entries as the list was finally written instead: WrittenCounts).
struct Tally {
  std::string dir;
  ListCounts met;
  int pruned = 0;  // entries of files gone, beside the files counted
  int passed = 0;  // unchanged: passed over by --changed, unopened
};
Tally tally;

void CountOutcome() { tally.met.Add(outcome); }

// Whether --summary=changes writes the area's line: something in the list
// changed, an archive failed, or the area stopped.
bool Changed(const ListCounts& c, int pruned, const std::string& stopped) {
  return c.added + c.replaced + c.nodesc + c.failed + pruned + duplicates > 0 ||
         !stopped.empty();
}

// The area's line; `stopped` ends it with how the area was stopped. The
// entries are counted as the list was finally written (a stop before the
// first write wrote none), the failed archives as the walk met them. The
// notes that only inform come with it, and go without it.
void SummaryLine(const std::string& stopped) {
  // A dry run writes nothing: it counts what the walk would do. A run
  // counts what reached the list as it was finally written, and what
  // --changed passed over, unopened.
  ListCounts t = DizCFG::DryRun ? tally.met : WrittenCounts();
  t.unchanged += tally.passed;
  t.failed = tally.met.failed;
  bool shown = !DizCFG::SummaryChanges || Changed(t, tally.pruned, stopped);
  dos::EndInforming(shown);
  if (!shown) return;
  int n = t.added + t.replaced + t.unchanged + t.kept + t.nodesc + t.failed;
  std::string line = rt::Num(n) + " files: " + rt::Num(t.added) + " added, " +
                     rt::Num(t.replaced) + " replaced, " +
                     rt::Num(t.unchanged) + " unchanged, " + rt::Num(t.kept) +
                     " kept, " + rt::Num(t.nodesc) + " without description, " +
                     rt::Num(t.failed) + " failed";
  if (DizCFG::Prune != DizCFG::PruneMode::Off)
    line += ", " + rt::Num(tally.pruned) + " pruned";
  if (DizCFG::FindDupes != DizCFG::Dupes::Off)
    line += ", " + rt::Num(duplicates) + " duplicate";
  if (!stopped.empty()) line += ", stopped: " + stopped;
  dos::Note(tally.dir, line);
}

// A dry run's note of what the import would change in the list.
void NoteWouldChange(std::string_view name) {
  switch (outcome) {
    case Outcome::Added:
      dos::Note(name, "would be added");
      break;
    case Outcome::Replaced:
      dos::Note(name, "its entry would be replaced");
      break;
    case Outcome::NoDescription:
      dos::Note(name, "would be added without description");
      break;
    default:
      break;
  }
}

// An area ended by the error exit or a stop still gets its line.
void SummaryAtEnd(int code) { SummaryLine(rt::Num(code)); }

bool TooOld(uint32_t packed) {
  uint16_t date = uint16_t(packed >> 16);
  Dt.year = uint16_t(date / 512 + 1980);
  Dt.month = uint16_t((date / 32) % 16);
  Dt.day = uint16_t(date % 32);
  fday = DayNumber(Dt.year, Dt.month, Dt.day);
  return gday > fday;
}

}  // namespace

void AreaNotEntered(const std::string& shown, int code) {
  tally = Tally();
  tally.dir = shown;
  SummaryLine(rt::Num(code));
}

void Process() {
  dos::SearchRec& sr = DizCFG::sr;
  if (DizCFG::SummaryChanges) dos::DeferInforming();
  GuardPrograms();
  tally = Tally();
  convertedDescriptions = 0;
  // A run of one area names it by its path; in a run of several the
  // line's empty name is the area as given, as in every note there.
  if (dos::ShownName("").empty()) tally.dir = dos::GetDir();
  if (DizCFG::AreaSummary) rt::AtEnd(SummaryAtEnd);
  // A dry run keeps no log: the log is the run's own file still, but it is
  // neither opened nor written.
  if (DizCFG::DryRun && !DizFiles::logname.empty()) {
    dos::KeepOut(DizFiles::logname.view());
    DizFiles::logname.clear();
  }
  if (!DizFiles::logname.empty()) OpenLog();

  // Runs whose lists share a directory are kept apart for the whole walk.
  // A symbolic link on the way to the list that neither the runner nor
  // root owns is refused here.
  if (int rc = dos::LockDirOf(ListName()); rc != 0) DizFiles::Ferror(rc);
  CheckList();
  MakeTempDir();

  // The run's own files are no archives of the area: the list, its backup
  // and the log, as they are now (the configuration file was recorded when
  // it was read). A list or backup made later is not among the entries the
  // first step takes, and one replaced later left them with its old name.
  dos::KeepOut(ListName());
  dos::KeepOut(BackupName());
  if (!DizFiles::logname.empty()) dos::KeepOut(DizFiles::logname.view());
  // What a killed run left of a new list goes before the search could offer
  // it.
  dos::NoteLeftReplacements(ListName());
  // A long name is offered only where a list line holds it whole: a name
  // cut at MAXLINELENGTH would never be found again.
  dos::OfferLongNames(
      DizCFG::LongNames ? std::max<std::size_t>(DizCFG::lineLength, 1) : 0);
  StateStart();
  ExpectDescriptions();
  // An archive the walk passes over by its name (/N, DONTADOPT) costs no
  // look at it.
  sr.look_later = true;
  dos::FindFirst(DizCFG::FindArc.view(), dos::AnyFile, sr);
  // An area that cannot be read is an error, not an empty area.
  if (dos::DosError == dos::kAccessDenied) DizFiles::Ferror(dos::DosError);
  const bool none = dos::DosError == dos::kFileNotFound;
  bool file_seen = false, esc = false;
  // FILES.BAK is written by the run's first replace of the list, just
  // before it (listimage.cc): a run that changes nothing leaves it alone.

  while (dos::DosError == 0) {
    if (keybx::Extended_Browsekey() == kEsc) {
      esc = true;
      break;
    }
    Check = true;
    if ((sr.Attr & dos::Directory) == 0) {
      // Whether a file matched counts its looks: only until the first.
      if (!file_seen) file_seen = dos::LookAtFound(sr);
      Check = false;
      for (x = 0; x < DizCFG::NumOfBad && x < DizCFG::kMostBad; ++x) {
        Check = DizFiles::CompareFiles(sr.Name, DizCFG::BadFiles[x].view());
        if (Check) break;
      }
      bool listed = false;
      if (DizCFG::Onlynewer && !Check) listed = Check = Listed(sr.Name);
      // What the walk goes on with is looked at: one gone meanwhile or one
      // of the run's own files is passed over.
      if (!Check && !dos::LookAtFound(sr)) Check = true;
      if (!Check && DizCFG::Idays > 0) Check = TooOld(sr.Time);
      // What /N passes over is not counted; what --changed passes over is
      // counted unchanged, and neither says anything of it. --dupes keeps
      // what /N passes over in mind.
      if (listed && DizCFG::FindDupes != DizCFG::Dupes::Off &&
          dos::LookAtFound(sr))
        StatePassedOver(sr);
      if (!Check && PassOverUnchanged(sr)) {
        Check = true;
        ++tally.passed;
      }
      if (!Check) Check = DuplicateWithoutEntry(sr);
      if (!Check) {
        if (!DizFiles::logname.empty())
          rt::WriteLn(DizFiles::Flog, "...Processing file : " + sr.Name);
        rt::WriteLn(rt::Output, " Now...processing... " + sr.Name);
        Import();
        CountOutcome();
        if (DizCFG::DryRun) NoteWouldChange(sr.Name);
        if (DizCFG::Touchfile && !DizCFG::DryRun) DizFiles::Touch(sr.Name);
        if (!DizCFG::DryRun) StateHandled(sr);
      }
    }
    dos::FindNext(sr);
  }
  // After the last archive, or at ESC: what the run has is written out.
  // ESC ends the whole run, not only this area.
  if (esc) dos::EndAreas();
  if (!esc && DizCFG::Prune != DizCFG::PruneMode::Off) {
    dos::TakeStop();  // a stop that came during the walk: no prune
    tally.pruned = PruneGone();
  }
  WriteList();
  StateEnd();
  dos::TakeStop();
  if (convertedDescriptions > 0)
    dos::Inform("", rt::Num(convertedDescriptions) +
                        (convertedDescriptions == 1 ? " description"
                                                    : " descriptions") +
                        " read as UTF-8 and converted to CP437");
  if (DizCFG::MaskGiven && !esc && (none || !file_seen))
    dos::Note("", "no file matches " + std::string(DizCFG::FindArc.view()));

  DirOp(dos::RemoveLockedDir, TempDirName());
  CheckFile();
  dos::RemoveRunPrivateDir();

  if (!DizFiles::logname.empty()) {
    rt::WriteLn(DizFiles::Flog, "...End TULVEK!");
    // Closing writes out the log's last lines: a failure is not silent.
    rt::Close(DizFiles::Flog);
  }
  if (DizCFG::AreaSummary) {
    rt::AtEnd(nullptr);
    SummaryLine(esc ? "ESC" : "");
  }
}

}  // namespace Tulvek
