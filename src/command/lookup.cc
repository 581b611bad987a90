// Program lookup: the DOS search path alone. Neither the current directory
// (the file area, where uploads lie) nor the host PATH plays a part.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "lookup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/dos.h"

namespace cmd {
namespace {

bool IsProgram(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(p.c_str(), X_OK) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The first of name, name.COM, name.EXE present in `dir`.
std::string FindIn(const std::string& dir, std::string_view base) {
  const std::string tries[3] = {std::string(base), std::string(base) + ".COM",
                                std::string(base) + ".EXE"};
  struct Hit {
    int rank;
    std::string path;
  };
  std::vector<Hit> hits;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    for (int r = 0; r < 3; ++r)
      if (dos::SameName(n, tries[r])) {
        // A name as written goes before one that differs in case.
        hits.push_back({r * 2 + (n == tries[r] ? 0 : 1), Join(dir, e->d_name)});
        break;
      }
  }
  ::closedir(d);
  std::sort(hits.begin(), hits.end(),
            [](const Hit& a, const Hit& b) { return a.rank < b.rank; });
  for (const Hit& h : hits)
    if (IsProgram(h.path)) return h.path;
  return "";
}

// The program `name` names, whether or not it may run.
std::string Find(std::string_view name, const std::vector<std::string>& path) {
  if (name.empty()) return "";
  std::size_t sep = name.find_last_of("\\/:");
  if (sep != std::string_view::npos) {
    // A relative directory is one below the current directory, the file
    // area or the temporary directory when tulvek runs the command.
    if (dos::IsRelativeDosPath(name)) return "";
    std::string_view base = name.substr(sep + 1);
    if (base.empty()) return "";
    // "\PROG" and "X:\PROG" are in a root, "X:PROG" in the drive's
    // directory; otherwise the separator before the name goes.
    std::string_view dirpart = name.substr(0, sep + 1);
    if (dirpart.size() > 1 && dirpart.back() != ':' &&
        !(dirpart.size() == 3 && dirpart[1] == ':'))
      dirpart.remove_suffix(1);
    std::string dir;
    if (dos::Resolve(dirpart, dir) != 0) return "";
    return FindIn(dir, base);
  }
  for (const std::string& dir : path) {
    std::string hit = FindIn(dir, name);
    if (!hit.empty()) return hit;
  }
  return "";
}

}  // namespace

std::vector<std::string> SearchPath() { return dos::ProgramSearchPath(); }

std::string FindProgram(std::string_view name,
                        const std::vector<std::string>& path) {
  // The DOS directory alone is read once a process (the worker runs many
  // commands): it is the program's own, and nothing of the run changes it.
  // What the DOS directory offers may run or not by the file area.
  struct Found {
    std::string name, area, hit;
  };
  static std::vector<Found> found;
  const char* a = std::getenv("TULVEK_AREA");
  std::string area = a ? a : "";
  bool own = path.size() == 1 && path[0] == dos::DosDirectory() &&
             name.find_first_of("\\/:") == std::string_view::npos;
  if (own) {
    for (const Found& f : found)
      if (f.name == name && f.area == area) return f.hit;
  }
  std::string hit = Find(name, path);
  if (!hit.empty() && !dos::MayRun(hit)) hit.clear();
  if (own && !hit.empty() && found.size() < 64)
    found.push_back({std::string(name), area, hit});
  return hit;
}

}  // namespace cmd
