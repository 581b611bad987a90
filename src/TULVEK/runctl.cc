// Run control: the batch walk over the entries of the file area.
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "KEYBX/keybx.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"

namespace Tulvek {

// The working values of the archive import.
rt::Str<12> fnam;
rt::Str<3> fext;
std::string cdir;
uint8_t posi = 42;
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

std::string ListName() {
  return std::string(DizCFG::Fbbspath.view()) +
         std::string(DizCFG::Fbbsname.view());
}

std::string TempDirName() { return std::string(DizCFG::Workpath.view()) + "T"; }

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

// Copies the list byte for byte to FILES.BAK beside it, with error checks
// off; a failure stops the copy and stays pending. A list that is itself
// named FILES.BAK there is left alone.
void Backup() {
  std::string list = ListName();
  std::string bak = std::string(DizCFG::Fbbspath.view()) + "FILES.BAK";
  dos::NoteLeftReplacements(list);
  if (!DizFiles::FileExists(list)) return;
  if (dos::HostPath(list) == dos::HostPath(bak)) return;
  rt::ChecksOff off;
  int in = -1, out = -1;
  int rc = dos::Open(list, dos::OpenMode::Read, in);
  if (rc == 0 && dos::Open(bak, dos::OpenMode::CreateOwn, out) != 0)
    rc = dos::kNotOpen;  // closing the backup that never opened
  std::vector<char> block(1 << 16);
  while (rc == 0) {
    std::size_t got = 0;
    rc = dos::Read(in, block.data(), block.size(), got);
    if (rc != 0 || got == 0) break;
    rc = dos::Write(out, block.data(), got);
  }
  if (in >= 0) dos::Close(in);
  if (out >= 0) {
    int c = dos::Close(out);
    if (rc == 0) rc = c;
  }
  if (rc != 0) rt::SetIO(rc);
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

void Note(const std::string& text) { dos::Write(2, text.data(), text.size()); }

// Step 2: makes T with its lock taken. A T left by a run that has ended
// (its lock free or missing), holding only what a run leaves, is removed
// first; any other T is the error exit.
void MakeTempDir() {
  // The private directories of tools that killed runs left go first.
  dos::RemoveLeftPrivateDirs();
  std::string tdir = TempDirName();
  int c = dos::MakeLockedDir(tdir, kRunLock);
  if (c == dos::kAccessDenied &&
      dos::RemoveLeftDir(tdir, kRunLock, LeftByARun) == 0) {
    Note("tulvek: removed the temporary directory " + tdir +
         " left by a run that was stopped\n");
    c = dos::MakeLockedDir(tdir, kRunLock);
  }
  if (c > 0) DizFiles::Ferror(c);
}

bool TooOld(uint32_t packed) {
  uint16_t date = uint16_t(packed >> 16);
  Dt.year = uint16_t(date / 512 + 1980);
  Dt.month = uint16_t((date / 32) % 16);
  Dt.day = uint16_t(date % 32);
  fday = DayNumber(Dt.year, Dt.month, Dt.day);
  return gday > fday;
}

}  // namespace

void Process() {
  dos::SearchRec& sr = DizCFG::sr;
  if (!DizFiles::logname.empty()) OpenLog();

  // Runs whose lists share a directory are kept apart for the whole walk.
  if (int rc = dos::LockDirOf(ListName()); rc != 0) DizFiles::Ferror(rc);
  MakeTempDir();

  dos::FindFirst(DizCFG::FindArc.view(), dos::AnyFile, sr);
  Backup();

  while (dos::DosError == 0 && keybx::Extended_Browsekey() != kEsc) {
    Check = true;
    if ((sr.Attr & dos::Directory) == 0) {
      Check = false;
      for (x = 0; x < DizCFG::NumOfBad && x < 5; ++x) {
        Check = DizFiles::CompareFiles(sr.Name, DizCFG::BadFiles[x].view());
        if (Check) break;
      }
      if (DizCFG::Onlynewer && !Check && DizFiles::FileExists(ListName()))
        Check = Listed(sr.Name);
      if (!Check && DizCFG::Idays > 0) Check = TooOld(sr.Time);
      if (!Check) {
        if (!DizFiles::logname.empty())
          rt::WriteLn(DizFiles::Flog, "...Processing file : " + sr.Name);
        rt::WriteLn(rt::Output, " Now...processing... " + sr.Name);
        Import();
        if (DizCFG::Touchfile) DizFiles::Touch(sr.Name);
      }
    }
    dos::FindNext(sr);
  }
  // After the last archive, or at ESC: what the run has is written out.
  WriteList();
  dos::TakeStop();

  DirOp(dos::RemoveLockedDir, TempDirName());
  CheckFile();

  if (!DizFiles::logname.empty()) {
    rt::WriteLn(DizFiles::Flog, "...End TULVEK!");
    // Closing writes out the log's last lines: a failure is not silent.
    rt::Close(DizFiles::Flog);
  }
}

}  // namespace Tulvek
