// mkarc lzh|lzh0|zoo|zoo1|arc1|arc2|arc3|arc5|arc6|arc7 OUT NAME=FILE ...
// Builds an LZH or ZOO archive (stored; zoo1: zoo's LZW) or an ARC archive in
// the method named; each member NAME takes the bytes and modification time
// of FILE. Used to make the sample file area and the fuzz seeds.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/arcwriter.h"
#include "support/harness.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: mkarc lzh|lzh0|zoo|zoo1|arc1|arc2|arc3|arc5|arc6|arc7 "
               "OUT.ARC NAME=FILE ...\n"
               "  lzh writes header level 1, lzh0 header level 0; zoo1 packs "
               "with LZW;\n  arcN writes ARC method N\n");
  return 2;
}

// The file's modification time as DOS packs it, in local time.
uint32_t FileDosTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw std::runtime_error("cannot stat " + path);
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  if (tm.tm_year < 80) return testsupport::kDefaultDosTime;
  return testsupport::DosTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                              tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string kind = argv[1];
  static const std::vector<std::string> kKinds = {
      "lzh",  "lzh0", "zoo",  "zoo1", "arc1",
      "arc2", "arc3", "arc5", "arc6", "arc7"};
  if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end())
    return Usage();
  try {
    std::vector<testsupport::Member> members;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      const std::size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
        return Usage();
      const std::string file = arg.substr(eq + 1);
      const uint32_t when = FileDosTime(file);
      members.push_back({arg.substr(0, eq), testsupport::ReadFile(file), when});
    }
    if (kind == "zoo" || kind == "zoo1")
      testsupport::WriteZoo(argv[2], members, kind == "zoo1" ? 1 : 0);
    else if (kind.compare(0, 3, "arc") == 0)
      testsupport::WriteArc(argv[2], members, kind[3] - '0');
    else
      testsupport::WriteLzh(argv[2], members, kind == "lzh0" ? 0 : 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkarc: %s\n", e.what());
    return 1;
  }
  return 0;
}
