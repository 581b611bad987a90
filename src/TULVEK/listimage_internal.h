// The list shared with the board, as the files of this module share it:
// the image of the list the run has, and the steps of its read, its
// replace and what is carried into it (listimage.cc, listlease.cc,
// listsettle.cc, listcarry.cc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TULVEK/listimage.h"
#include "platform/dos.h"
#include "platform/lease.h"

namespace Tulvek {

// The list as the run has it.
struct Image {
  bool loaded = false;
  ListBuf buf;  // every line followed by CR LF (listbuf.h)
  TopRun top;   // the entries put first, written before buf (entrytext.h)
  // Where each name's first line is (nameindex.h): kept true by every
  // entry applied, reset whenever the buffer is read anew.
  NameIndex names;
  dos::FileMark mark;          // what the list on disk was seen to hold
  std::vector<Entry> pending;  // entries since the last checkpoint
  // What each of them did to the list it was applied to last.
  std::vector<Outcome> did;
  ListCounts written;  // the entries of the checkpoints so far
  bool dirty = false;  // the buffer differs from the list on disk
  // The replacement file of the next checkpoint, once created.
  int fd = -1;
  dos::Replacement repl;
  uint64_t last = 0;  // when the list was last read or written
  bool writing = false;
  // The read not yet taken: when it was made, and whether the look before
  // it found the list grown by whole lines.
  bool settling = false;
  uint64_t read_at = 0;
  bool grew = false;
  // The list as a read under a lease left it, through that descriptor.
  dos::lease::FileLook look;
  // The descriptor the run holds a lease on now, -1 when none.
  int leased = -1;
  // Within a checkpoint, at a point where a stop may write anew from the
  // start (the lease let go first).
  bool resumable = false;
  // FILES.BAK as the first replace puts it in place: made beside, from
  // the last read, before the lease.
  int bak_fd = -1;
  dos::Replacement bak;
  bool backed_up = false;  // this run has put it in place
  bool from_disk = false;  // the list was read from disk (not made anew)
  // A replaced list that a writer whose open waited on the lease holds,
  // with what the run had read of it: what reaches it is carried into the
  // list in place.
  int old = -1;
  dos::FileMark old_mark;
  std::string old_text;     // its lines as the run put it aside
  bool rewritten = false;   // a board's rewrite of it taken: replace again
  dos::Replacement placed;  // the replacement now in the list's place
  // An unended last line another program appended, as it came: it stays
  // last, after the run's later entries, with no line end of the run's,
  // so that the rest of it, when it comes, completes it.
  std::string open_tail;
};
extern Image img;

// The run keeps to the settle rule: no lease could be had or trusted. Once
// fallen back, a run stays there.
extern bool g_settle;
// A writer kept a replaced list open past the bound: what it writes later
// may not reach the list.
extern bool g_lost;

// The waits between tries at a list that another program keeps changing:
// from 50 ms, doubling up to 2 s, until the next would end more than 60 s
// after the first failed try.
struct Tries {
  bool started = false;
  uint64_t first = 0;
  unsigned delay = 50;
};

// What a list that does not open is: inside the guarded block of an entry
// the error exit, elsewhere the runtime-error stop.
enum class OpenFailure { RunError, ErrorExit };

// The image (listimage.cc).
void ReleaseLease();
void DropReplacement();
// Ends a checkpoint with the runtime-error stop `code`, the list untouched.
[[noreturn]] void Fail(int code);
// A pause point of a checkpoint, where a stop writes anew from the start;
// the same for the wait before the next try.
void Resumable(std::string_view point);
bool WaitResumable(Tries& t);
// The list read from disk once into memory with the mark of what was read:
// under a read lease where one serves (`leased`: the caller holds one on
// the list already, and the read must be of that very file).
void ReadList(OpenFailure on_failure, int leased = -1);
void Load(OpenFailure on_failure);
void CreateList();
void Reapply();
void AddLines(std::string_view lines);
void WriteReplacement();
bool AsOnDisk();
void MarkWritten();
void PrepareBackup();
void CommitBackup();

// Under a kernel lease (listlease.cc).
bool LeaseForRead();
void NoteUnleasedCopy();
bool ReplaceLeased(Tries& tries);

// By the settle rule (listsettle.cc).
bool WaitForNextTry(Tries& t);
void Settle(Tries& tries);
void Settle();
void ReplaceSettled(Tries& tries);

// What another program adds meanwhile (listcarry.cc).
bool IsLineEnd(char c);
bool CarryTail(const std::string& more);
bool LinesOf(int fd, std::string& lines);
void CarryFromOld(bool wait);
dos::Look CarryAppends(int& old);
void CarryLateAppends(const dos::Replacement& r, int old);

// Whether the list is there to be read and updated (in a dry run: read).
bool ListThere();

}  // namespace Tulvek
