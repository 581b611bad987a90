// The log file and the error exit.
#include "DIZFILES/dizfiles.h"

namespace DizFiles {

rt::Whole logname;
rt::Text Flog;

void Ferror(int n, rt::Site s) {
  // Standard error names the file or directory behind the code.
  dos::NoteStop(n);
  rt::WriteLn(rt::Output,
              "I have problems to handle a file.. please check path and "
              "filenames!!!",
              s);
  if (!logname.empty()) {
    // When the log itself failed to open, this write stops the run with
    // error 105.
    rt::WriteLn(Flog, "...end with EROOR #" + rt::Num(n), s);
    {
      rt::ChecksOff off;
      rt::Close(Flog, s);
      rt::IOResult();
    }
  }
  rt::Halt(n);
}

}  // namespace DizFiles
