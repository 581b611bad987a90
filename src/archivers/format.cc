// Telling an archive's format from its first bytes.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "format.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace arc {

Format DetectFormat(std::string_view h) {
  auto at = [&h](std::size_t i) -> unsigned char {
    return i < h.size() ? static_cast<unsigned char>(h[i]) : 0;
  };
  if (h.size() >= 4 && at(0) == 'P' && at(1) == 'K' &&
      ((at(2) == 3 && at(3) == 4) || (at(2) == 5 && at(3) == 6) ||
       (at(2) == 7 && at(3) == 8)))
    return Format::Zip;
  // Every LZH header holds its method ("-lh5-", "-lzs-", "-pm2-") at 2..6.
  if (h.size() >= 7 && at(2) == '-' && at(6) == '-' &&
      ((at(3) == 'l' && (at(4) == 'h' || at(4) == 'z')) ||
       (at(3) == 'p' && at(4) == 'm')))
    return Format::Lzh;
  if (at(0) == 0x60 && at(1) == 0xEA) return Format::Arj;
  if (h.size() >= 24 && h.substr(0, 4) == "ZOO " && at(20) == 0xDC &&
      at(21) == 0xA7 && at(22) == 0xC4 && at(23) == 0xFD)
    return Format::Zoo;
  if (at(0) == 0x1A && h.size() >= 2 && at(1) <= 0x14) return Format::Arc;
  if (h.substr(0, 6) == std::string_view("Rar!\x1A\x07", 6)) return Format::Rar;
  if (h.substr(0, 6) == std::string_view("7z\xBC\xAF\x27\x1C", 6))
    return Format::SevenZip;
  return Format::Other;
}

bool RegularArchive(const std::string& path, std::string& err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    err = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    err = "not a regular file";
    return false;
  }
  return true;
}

}  // namespace arc
