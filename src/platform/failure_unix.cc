// The last failure of a DOS service: which host file or directory it met
// and the host's reason, kept so that the error exit and the runtime-error
// stop can say on standard error what the DOS code alone does not.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {
namespace {

Failure g_last;

// The host's reason for a DOS code, where no errno of the failure is at
// hand (a failure found by a test of the file's type, a code mapped from a
// short write).
std::string ReasonOf(int code) {
  switch (code) {
    case kFileNotFound:
    case kPathNotFound:
      return std::strerror(ENOENT);
    case kTooManyFiles:
      return std::strerror(EMFILE);
    case kAccessDenied:
      return std::strerror(EACCES);
    case kNotEnoughMemory:
      return std::strerror(ENOMEM);
    case kDiskWrite:
      return std::strerror(ENOSPC);
    case kWriteProtected:
      return std::strerror(EROFS);
    case kDeviceFailure:
      return std::strerror(EIO);
    case kDiskRead:
      return "read error";
    default:
      break;
  }
  return "error " + std::to_string(code);
}

// The codes of a file that never opened: the failure behind them is the
// open that failed, whatever its own code.
bool NamesAnOpen(int code) {
  return code == kNotOpen || code == kNotOpenInput || code == kNotOpenOutput;
}

// A replacement of the list (CreateReplacement: ".NAME.new-" and six
// characters beside it) stands for the list it is to become: a write that
// failed there failed the list.
std::string Replaced(const std::string& host) {
  std::size_t slash = host.rfind('/');
  std::string base = host.substr(slash == std::string::npos ? 0 : slash + 1);
  constexpr std::string_view kNew = ".new-";
  if (base.size() < 1 + kNew.size() + 6 || base[0] != '.') return host;
  std::size_t at = base.size() - 6 - kNew.size();
  if (base.compare(at, kNew.size(), kNew) != 0 || at <= 1) return host;
  return host.substr(0, slash + 1) + base.substr(1, at - 1);
}

}  // namespace

int NoteFailure(const std::string& host, int err, int code) {
  if (code == 0) return 0;
  g_last.path = host;
  g_last.code = code;
  // A change into a directory that is there but may not be entered is
  // "path not found" to DOS; the host's reason says which it was.
  bool fits =
      err != 0 && (MapErrno(err) == code || MapErrno(err, true) == code ||
                   (code == kPathNotFound &&
                    (err == EACCES || err == ENOTDIR || err == ELOOP)));
  g_last.reason = fits ? std::strerror(err) : ReasonOf(code);
  return code;
}

int NoteFdFailure(int fd, int err, int code) {
  if (code == 0) return 0;
  static const char* const kStd[] = {"standard input", "standard output",
                                     "standard error"};
  std::string name;
  if (fd >= 0 && fd <= 2) {
    name = kStd[fd];
  } else {
    char link[4096];
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    name = n > 0 ? Replaced(std::string(link, std::size_t(n)))
                 : "file #" + std::to_string(fd);
  }
  return NoteFailure(name, err, code);
}

Failure LastFailure() { return g_last; }
void SetLastFailure(const Failure& f) { g_last = f; }

bool NoteLastFailure(int code) {
  if (g_last.code == 0 || (g_last.code != code && !NamesAnOpen(code)))
    return false;
  if (!g_last.said) Note(g_last.path, g_last.reason);
  g_last = Failure();
  return true;
}

std::string ReasonIn(std::string_view said) {
  std::string text(said);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  std::size_t nl = text.find_last_of("\r\n");
  if (nl != std::string::npos) text.erase(0, nl + 1);
  std::size_t colon = text.find(": ");
  if (colon != std::string::npos &&
      text.find_first_of(" \\/") > colon)  // a program's name, no path
    text.erase(0, colon + 2);
  return text;
}

void PassNotes(std::string_view said) {
  static std::set<std::string, std::less<>> passed;
  std::size_t at = 0;
  while (at < said.size()) {
    std::size_t end = said.find('\n', at);
    if (end == std::string_view::npos) end = said.size();
    std::string_view line = said.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, 8) != "tulvek: " || passed.count(line) != 0) continue;
    passed.emplace(line);
    std::string msg(line);
    msg += '\n';
    FlushConsoleFirst();
    (void)!Write(2, msg.data(), msg.size());
  }
}

void NoteStop(int code) {
  static bool noted = false;
  if (noted) return;
  noted = true;
  if (!NoteLastFailure(code))
    Note("", "stopped with error " + std::to_string(code));
}

void Note(std::string_view name, std::string_view what) {
  std::string text = Printable(ShownName(name));
  if (!text.empty()) text += ": ";
  text.append(what);
  NoteText(text);
}

void NoteText(std::string_view text) {
  std::string msg = "tulvek: ";
  msg.append(text);
  msg += '\n';
  FlushConsoleFirst();
  (void)!Write(2, msg.data(), msg.size());  // a lost note changes nothing
}

}  // namespace dos
