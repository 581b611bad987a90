// Start-up of the settings module: finds the command interpreter that runs
// every archiver command, or ends the run when there is none.
#include "DIZCFG/dizcfg.h"
#include "platform/dos.h"
#include "runtime/text.h"

namespace DizCFG {

namespace {

constexpr const char* kFallback = "C:\\COMMAND.COM";

// A search for a normal file: not hidden, not system, not a directory.
void SearchFile(const std::string& path) {
  if (path.empty()) {
    dos::DosError = dos::kFileNotFound;
    return;
  }
  dos::FindFirst(path, 0, sr);
}

}  // namespace

void Init() {
  // The search path COMMAND.COM uses: what it leaves out is said once here,
  // not at every command.
  dos::NoteRelativeSearchPath();
  compath = dos::GetEnv("COMSPEC");
  SearchFile(compath);
  if (dos::DosError != dos::kFileNotFound) return;
  SearchFile(kFallback);
  if (dos::DosError == 0) {
    compath = kFallback;
  } else if (dos::DosError == dos::kFileNotFound) {
    std::string comspec = dos::GetEnv("COMSPEC");
    std::string looked = comspec.empty()
                             ? "COMSPEC is not set"
                             : "COMSPEC names " + dos::HostPath(comspec);
    dos::Note("", "cannot find COMMAND.COM: " + looked + ", and there is no " +
                      dos::HostPath(kFallback));
    rt::WriteLn(rt::Output, "Can not find COMMAND.COM.. Please set COMSPEC!");
    rt::Halt(2);
  }
}

}  // namespace DizCFG
