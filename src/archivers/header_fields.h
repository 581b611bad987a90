// The fields of ARC's, ZOO's and RAR's headers: little-endian numbers,
// DOS packed dates and ARC's and ZOO's CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arc {

// Little-endian fields of ARC's and ZOO's headers.
inline uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}
inline uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// ARC's and ZOO's packed date and time as local time. Fields out of range
// carry over as unar carries them (the listings stay as they were): a month
// 0 is January, and each month past 12 adds 31 days to January of the next
// year.
int64_t DosStamp(uint16_t date, uint16_t time);

// ARC's and ZOO's check sum: CRC-16, polynomial 0xA001 reflected, from 0.
uint16_t Crc16(const unsigned char* p, std::size_t n, uint16_t crc);

}  // namespace arc
