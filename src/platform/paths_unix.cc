// DOS paths over the host file system: drives, separators and the
// case-insensitive look-up of each component.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dircache.h"
#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

// Finds `name` in the host directory `dir`: as written, then ignoring case.
// Returns false when there is no such entry.
// `st` gets what the look at an entry as written found (st_mode 0 when the
// entry was found otherwise): it tells a directory itself (no link to one).
bool LookUp(const std::string& dir, std::string_view name, std::string& found,
            struct stat& st) {
  std::string exact = dir + (dir.empty() || dir.back() == '/' ? "" : "/");
  exact.append(name);
  st = {};
  if (lstat(exact.c_str(), &st) == 0) {
    found.assign(name);
    return true;
  }
  st = {};
  return dircache::FindNoCase(dir, name, found);
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// Resolve, and with `seen` what the look at the last component found, as
// LookUp gives it.
int ResolveSeen(std::string_view p, std::string& host, struct stat* seen) {
  if (seen) *seen = {};
  std::string base;
  std::size_t i = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = char(p[0] >= 'a' ? p[0] - 32 : p[0]);
    std::string var = "TULVEK_DRIVE_";
    var += letter;
    const char* m = std::getenv(var.c_str());
    base = (m && *m) ? m : "/";
    i = 2;
    while (i < p.size() && IsSep(p[i]))
      ++i;  // "C:\X" and "C:X" both from the root
  } else if (!p.empty() && IsSep(p[0])) {
    base = "/";
    while (i < p.size() && IsSep(p[i])) ++i;
  } else if (int rc = HostInCurrentDir(); rc != 0) {
    // Relative to a current directory the host could not enter: named as
    // written, found nowhere.
    host.assign(p);
    return rc;
  }
  // Split the rest into components.
  std::vector<std::string_view> parts;
  while (i < p.size()) {
    std::size_t j = i;
    while (j < p.size() && !IsSep(p[j])) ++j;
    if (j > i) parts.push_back(p.substr(i, j - i));
    i = j;
    while (i < p.size() && IsSep(p[i])) ++i;
  }
  bool trailing = !p.empty() && IsSep(p.back());
  std::string cur = base;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::string_view c = parts[k];
    bool last = k + 1 == parts.size();
    std::string found;
    struct stat st {};
    if (c == "." || c == "..") {
      found.assign(c);
    } else if (!LookUp(cur, c, found, st)) {
      if (!last) {
        // A directory on the way is missing: the rest is named as written.
        for (; k < parts.size(); ++k) cur = Join(cur, parts[k]);
        host = cur;
        return kPathNotFound;
      }
      found.assign(c);
    }
    cur = Join(cur, found);
    // The look that found it tells a directory; a link is followed.
    if (last && seen) *seen = st;
    if (!last && !S_ISDIR(st.st_mode) && !IsDir(cur)) {
      for (++k; k < parts.size(); ++k) cur = Join(cur, parts[k]);
      host = cur;
      return kPathNotFound;
    }
  }
  if (cur.empty()) cur = ".";
  if (trailing && cur.back() != '/') cur += '/';
  host = cur;
  return 0;
}

int Resolve(std::string_view p, std::string& host) {
  return ResolveSeen(p, host, nullptr);
}

std::string HostPath(std::string_view dospath) {
  std::string h;
  (void)Resolve(dospath,
                h);  // the path named as written where a directory is missing
  return h;
}

// The DOS code of a failed open of `host`: a missing directory on the way
// is "path not found".
int OpenFailure(int err, const std::string& host) {
  if (err == ENOENT) {
    std::size_t s = host.find_last_of('/');
    if (s != std::string::npos && s > 0 && !IsDir(host.substr(0, s)))
      return kPathNotFound;
    return kFileNotFound;
  }
  return MapErrno(err);
}

bool SameDirectory(std::string_view a, std::string_view b) {
  struct stat sa {
  }, sb{};
  if ((a.empty() || a[0] != '/' || b.empty() || b[0] != '/') &&
      HostInCurrentDir() != 0)
    return false;
  return ::stat(std::string(a).c_str(), &sa) == 0 &&
         ::stat(std::string(b).c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace dos
