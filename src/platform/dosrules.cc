// The DOS rules that need no host: error codes, name comparison, mask
// matching, date packing and the bytes a note shows. No host header here, so
// that table tests cover these alone.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dos {

int DosError = 0;

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Matches one part of a name against one part of a mask: "?" one
// character, "*" any run, letters ignoring case.
bool MatchPart(std::string_view m, std::string_view n) {
  std::size_t mi = 0, ni = 0, star = std::string_view::npos, back = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == '?' || Lower(m[mi]) == Lower(n[ni]))) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == '*') {
      star = mi++;
      back = ni;
    } else if (star != std::string_view::npos) {
      mi = star + 1;
      ni = ++back;
    } else {
      return false;
    }
  }
  // Only stars may be left of the mask.
  return m.find_first_not_of('*', mi) == std::string_view::npos;
}

void SplitExt(std::string_view s, std::string_view& name,
              std::string_view& ext) {
  std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    name = s;
    ext = {};
  } else {
    name = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

}  // namespace

int MapErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ELOOP:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return writing ? kDiskWrite : kDeviceFailure;
    case EROFS:
      return kWriteProtected;
    case ENOMEM:
      return kNotEnoughMemory;
    case ENAMETOOLONG:
      return kPathNotFound;
    default:
      // A closed pipe, an I/O error: a device failure, also on writing.
      return kDeviceFailure;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool MatchMask(std::string_view mask, std::string_view name) {
  if (mask == "*.*") return true;
  std::string_view mn, me, nn, ne;
  SplitExt(mask, mn, me);
  SplitExt(name, nn, ne);
  return MatchPart(mn, nn) && MatchPart(me, ne);
}

uint32_t PackTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                  uint16_t min, uint16_t sec) {
  uint32_t date = uint32_t((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  uint32_t time = uint32_t(hour * 2048 + min * 32 + sec / 2) & 0xFFFF;
  return (date << 16) | time;
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace dos
