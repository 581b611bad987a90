// Writers for small LZH, ZOO and ARC archives, so that tests can build
// archives of chosen content, and with the methods no host tool writes
// (ARC's crunching of ARC 5, zoo's LZW).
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

// A zoo 2.x archive; a directory goes into the variable part of the entry
// with "/". Method 0 stores, 1 packs with zoo's LZW (9 to 13 bits, 256 clears,
// 257 ends); 2 (-lh5-) takes each member's packed data from `packed`, packed
// by the caller (taken from an LZH archive).
void WriteZoo(const std::string& path, const std::vector<Member>& members,
              int method = 0, const std::vector<std::string>& packed = {});

// An ARC archive with every member in `method`: 1 stored with ARC 1's
// short header, 2 stored, 3 packed (the 0x90
// run-length code), 5 to 7 crunched with ARC 5's hashed 12-bit LZW (5 bare,
// 6 packed first, 7 packed first with the newer hash). Names are 8.3 without
// a directory. Throws std::runtime_error for any other method.
void WriteArc(const std::string& path, const std::vector<Member>& members,
              int method);

}  // namespace testsupport
