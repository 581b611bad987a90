// Header fields: the packed date as local time and the CRC-16.

#include "header_fields.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace arc {
namespace {

// Reads raw header values: a table built at compile time lets Crc16 take a byte per step in place
// of eight shifts, while DosStamp unpacks a date and leaves it to mktime to normalise fields past
// their range.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xA001 : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

int64_t DosStamp(uint16_t date, uint16_t time) {
  struct tm tm {};
  int month = (date >> 5) & 15;
  tm.tm_year = (date >> 9) + 80;
  // Month 15 becomes tm_mon 12 with 62 days added, which mktime carries into the next year.
  tm.tm_mon = month == 0 ? 0 : std::min(month, 13) - 1;
  tm.tm_mday = (date & 31) + (month > 13 ? (month - 13) * 31 : 0);
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

// Passing the last result as `crc` continues a sum over data that comes in pieces.
uint16_t Crc16(const unsigned char* p, std::size_t n, uint16_t crc) {
  for (std::size_t i = 0; i < n; ++i)
    crc = static_cast<uint16_t>(kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace arc
