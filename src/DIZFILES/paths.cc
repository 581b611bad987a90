// Path and name helpers.
#include "DIZFILES/dizfiles.h"
#include "platform/dos.h"

namespace DizFiles {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// How a name splits into its name part and its extension: the DOS way at
// the first full stop, the parts cut to 8 and 3 characters; or, for a long
// name, whole at the last full stop.
enum class Split { Dos, Whole };

// Name part and extension part; the first character always belongs to the
// name part.
void SplitName(std::string_view f, Split how, std::string& n, std::string& e) {
  std::size_t dot = std::string_view::npos;
  if (f.size() > 1) dot = how == Split::Dos ? f.find('.', 1) : f.rfind('.');
  if (dot == 0) dot = std::string_view::npos;
  const std::size_t name_max = how == Split::Dos ? 8 : f.size();
  const std::size_t ext_max = how == Split::Dos ? 3 : f.size();
  if (dot == std::string_view::npos) {
    n = std::string(f.substr(0, name_max));
    e.clear();
  } else {
    n = std::string(f.substr(0, dot).substr(0, name_max));
    e = std::string(f.substr(dot + 1).substr(0, ext_max));
  }
}

}  // namespace

// Paths are not cut here: on this platform a cut path names another file.
bool CutPath(std::string_view P, std::string& fp, std::string& fn) {
  std::size_t k = std::string_view::npos;
  for (std::size_t i = P.size(); i > 0; --i) {
    if (IsSep(P[i - 1])) {
      k = i - 1;
      break;
    }
  }
  if (k != std::string_view::npos) {
    fp = std::string(P.substr(0, k + 1));
    fn = std::string(P.substr(k + 1));
    return true;
  }
  if (P.size() >= 2 && P[1] == ':') {
    fp = std::string(P.substr(0, 2));
    fn = std::string(P.substr(2));
    return true;
  }
  fp.clear();
  fn = std::string(P);
  return false;
}

void CheckPath(std::string_view P, std::string& fp) {
  fp = std::string(P);
  if (P.empty() || !IsSep(P.back())) fp += '\\';
}

bool FileExists(std::string_view FileName) {
  rt::ChecksOff off;
  // A pending code makes the answer false, and is gone with it. The probe
  // itself records nothing: a missing file is an answer, not the failure
  // an error exit that follows would name.
  if (rt::PendingIO() != 0) {
    (void)rt::IOResult();
    return false;
  }
  return dos::OpensForUpdate(FileName);
}

// The area's names come in their own letter case (a list written on DOS
// says FOO.ZIP of the file foo.zip): the letters a to z are taken as their
// upper case; nothing else is folded.
// A long name (LONGNAMES) is matched whole, split at its last full stop,
// and so is the pattern it is matched against: *.ZIP excludes
// longfilename2024.zip, *.GZ excludes release-2024.tar.gz.
bool CompareFiles(std::string_view f1, std::string_view f2) {
  std::string f1n, f1e, f2n, f2e;
  const Split how = dos::IsLongName(f1) ? Split::Whole : Split::Dos;
  const std::size_t cut = how == Split::Dos ? 79 : f1.size();
  SplitName(rt::UpperCase(f1.substr(0, cut)), how, f1n, f1e);
  SplitName(rt::UpperCase(f2.substr(0, 79)), how, f2n, f2e);
  bool names = f1n == f2n, exts = f1e == f2e;
  return (f2n.find('*') != std::string::npos && exts) ||
         (f2e.find('*') != std::string::npos && names) || (names && exts);
}

}  // namespace DizFiles
