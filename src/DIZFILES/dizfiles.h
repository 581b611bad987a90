// DizFiles: path and name helpers, file stamps, attributes and deletion,
// the log file and the error exit.
#pragma once

#include <string>
#include <string_view>

#include "runtime/bstr.h"
#include "runtime/text.h"

namespace DizFiles {

// Splits P into its directory part fp and its file part fn; true when P has
// a directory or drive part. "/" separates directories like "\".
bool CutPath(std::string_view P, std::string& fp, std::string& fn);
// fp = P with a directory separator at its end.
void CheckPath(std::string_view P, std::string& fp);
// Whether the file can be opened for reading and writing.
bool FileExists(std::string_view FileName);
// Whether the file name f1 matches the never-process pattern f2: a "*" in
// the pattern's name part or extension matches any text there. A long name
// and the pattern are split at their last full stop and kept whole; a DOS
// name at its first, cut to 8.3.
bool CompareFiles(std::string_view f1, std::string_view f2);

// Stamps the file with the current date and time.
void Touch(std::string_view F, rt::Site s = rt::Site::current());
void PutFAttr(std::string_view FName, bool RdOnly, bool Hid, bool Sys,
              bool Arch);
void DeleteFile(std::string_view FN);

// The log.
extern rt::Whole logname;  // a host path, kept whole
extern rt::Text Flog;
// Reports a failed file operation and ends the run with exit code n.
[[noreturn]] void Ferror(int n, rt::Site s = rt::Site::current());

}  // namespace DizFiles
