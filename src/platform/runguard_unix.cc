// Which programs may run: none from the file area, none found through a
// relative search path entry.
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {
namespace {

constexpr const char* kAreaVariable = "TULVEK_AREA";

// The real path of `host`, or "" when it cannot be found.
std::string RealPath(const std::string& host) {
  if ((host.empty() || host[0] != '/') && HostInCurrentDir() != 0) return {};
  char* r = ::realpath(host.c_str(), nullptr);
  if (!r) return {};
  std::string s = r;
  std::free(r);
  return s;
}

// Whether the real path `p` is the directory `dir` or lies below it.
bool Within(const std::string& p, const std::string& dir) {
  if (dir == "/") return true;
  return p.compare(0, dir.size(), dir) == 0 &&
         (p.size() == dir.size() || p[dir.size()] == '/');
}

// Says why the program at `host` is not run, once per program and process.
void Refuse(const std::string& host, const char* why) {
  static std::set<std::string> said;
  if (said.insert(host).second) Warn(host, why);
}

// The entries of $TULVEK_PATH, empty ones left out, in their order.
std::vector<std::string> PathEntries() {
  std::vector<std::string> parts;
  const char* v = std::getenv("TULVEK_PATH");
  if (!v) return parts;
  std::string_view s = v;
  while (!s.empty()) {
    std::size_t c = s.find(':');
    std::string_view part = s.substr(0, c);
    if (!part.empty()) parts.emplace_back(part);
    if (c == std::string_view::npos) break;
    s.remove_prefix(c + 1);
  }
  return parts;
}

}  // namespace

void SetArea(std::string_view dospath) {
  std::string host;
  std::string real;
  if (Resolve(dospath, host) == 0) real = RealPath(host);
  if (real.empty()) real = RealPath(".");
  // An area that cannot be placed is taken to hold everything: nothing runs
  // rather than what lies in it.
  ::setenv(kAreaVariable, real.empty() ? "/" : real.c_str(), 1);
}

bool MayRun(const std::string& host) {
  const char* area = std::getenv(kAreaVariable);
  if (!area || area[0] != '/') return true;
  // Where the entry lies (its directory, resolved) and what it is (the
  // file, every link followed): an area's link to a host program is run
  // at an uploader's choice, a host link into the area runs an upload.
  std::size_t slash = host.find_last_of('/');
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : host.substr(0, slash);
  std::string where = RealPath(dir), what = RealPath(host);
  if (where.empty() || what.empty()) {
    Refuse(host, "its real path cannot be found; not run");
    return false;
  }
  if (Within(where, area) || Within(what, area)) {
    Refuse(host, "lies in the file area; not run");
    return false;
  }
  return true;
}

bool IsRelativeDosPath(std::string_view p) {
  if (p.empty()) return false;
  if (p[0] == '\\' || p[0] == '/') return false;
  // "X:" names its drive's root on this platform, with or without a
  // separator after it.
  bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
  return !(p.size() >= 2 && letter && p[1] == ':');
}

std::vector<std::string> ProgramSearchPath() {
  std::vector<std::string> dirs;
  const char* v = std::getenv("TULVEK_PATH");
  if (!v || !*v) {
    dirs.push_back(DosDirectory());
    return dirs;
  }
  // A relative entry is looked up from the current directory, which is the
  // file area or the temporary directory.
  for (std::string& e : PathEntries())
    if (e[0] == '/') dirs.push_back(std::move(e));
  return dirs;
}

void NoteRelativeSearchPath() {
  static bool done = false;
  if (done) return;
  done = true;
  std::set<std::string> said;
  for (const std::string& e : PathEntries())
    if (e[0] != '/' && said.insert(e).second)
      WarnOf("TULVEK_PATH", "the relative entry \"" + e + "\" is left out");
}

}  // namespace dos
