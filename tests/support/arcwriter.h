// Writers for small LZH and ZOO archives with stored members, so that tests
// can build archives of chosen content where no host tool creates them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// DOS packed date and time, date in the high word: (year-1980)<<9 |
// month<<5 | day, then hour<<11 | minute<<5 | second/2.
constexpr uint32_t DosTime(int year, int month, int day, int hour, int minute,
                           int second) {
  return uint32_t(((year - 1980) << 9) | (month << 5) | day) << 16 |
         uint32_t((hour << 11) | (minute << 5) | (second / 2));
}

// 1995-03-14 15:07:00.
inline constexpr uint32_t kDefaultDosTime = DosTime(1995, 3, 14, 15, 7, 0);

struct Member {
  // A name with an optional directory part, separated by "\\" or "/"
  // ("SUB\\FILE_ID.DIZ").
  std::string name;
  std::string data;
  uint32_t dos_time = kDefaultDosTime;
};

// The CRC both formats use (ARC's CRC-16: polynomial 0xA001 reflected,
// initial value 0).
uint16_t Crc16(std::string_view bytes, uint16_t crc = 0);

// An LHA archive of -lh0- (stored) members. Header level 1 (as LHA 2.55 for
// DOS writes) keeps a directory in an extended header; level 0 keeps it in
// the name field with "\\". Throws std::runtime_error when the file cannot
// be written or a member does not fit the header.
void WriteLzh(const std::string& path, const std::vector<Member>& members,
              int header_level = 1);

// A zoo 2.x archive of method 0 (stored) members; a directory goes into the
// variable part of the entry with "/".
void WriteZoo(const std::string& path, const std::vector<Member>& members);

}  // namespace testsupport
