// The files a run keeps: their device and inode numbers, as the host
// reports them for the file a name leads to (symbolic links followed, as
// the directory search follows them).
#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/keepout.h"

namespace dos {

namespace {

std::set<std::pair<uint64_t, uint64_t>>& Kept() {
  static std::set<std::pair<uint64_t, uint64_t>> files;
  return files;
}

}  // namespace

void KeepOut(std::string_view dospath) {
  std::string host;
  if (dospath.empty() || Resolve(dospath, host) != 0) return;
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0)
    return;  // not there: nothing to leave out
  Kept().emplace(uint64_t(st.st_dev), uint64_t(st.st_ino));
}

namespace keepout {

bool Has(uint64_t dev, uint64_t ino) { return Kept().count({dev, ino}) != 0; }

void Add(uint64_t dev, uint64_t ino) { Kept().emplace(dev, ino); }

void Clear() { Kept().clear(); }

}  // namespace keepout

}  // namespace dos
