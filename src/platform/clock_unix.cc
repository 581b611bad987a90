// The DOS clock and file times on the host.
#include <sys/time.h>

#include <ctime>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

namespace {
struct timeval Now() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return tv;
}
}  // namespace

void GetTime(uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& sec100) {
  struct timeval tv = Now();
  time_t t = tv.tv_sec;
  struct tm lt {};
  localtime_r(&t, &lt);
  hour = uint16_t(lt.tm_hour);
  min = uint16_t(lt.tm_min);
  // A leap second, which localtime_r may give as 60, is reported as 59.
  sec = uint16_t(lt.tm_sec > 59 ? 59 : lt.tm_sec);
  sec100 = uint16_t(tv.tv_usec / 10000);
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dow) {
  time_t t = Now().tv_sec;
  struct tm lt {};
  localtime_r(&t, &lt);
  year = uint16_t(lt.tm_year + 1900);
  month = uint16_t(lt.tm_mon + 1);
  day = uint16_t(lt.tm_mday);
  dow = uint16_t(lt.tm_wday);
}

// Counts on the monotonic clock, so setting the system time neither stretches nor cuts short a
// Delay; only differences between two results mean anything.
uint64_t Milliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

void Delay(unsigned ms) {
  uint64_t end = Milliseconds() + ms;
  // In short steps, so that a stop signal does not wait for the end.
  for (uint64_t now = Milliseconds(); now < end; now = Milliseconds()) {
    // A delay of 50 ms sleeps about 20, 20 and 10. The loop condition keeps now below end, so the
    // unsigned subtraction cannot wrap.
    uint64_t step = end - now < 20 ? end - now : 20;
    struct timespec ts = {0, long(step) * 1'000'000L};
    nanosleep(&ts, nullptr);
    TakeStop();
  }
}

time_t UnpackToTime(uint32_t packed) {
  uint16_t date = uint16_t(packed >> 16), tm = uint16_t(packed & 0xFFFF);
  struct tm t {};
  // The year field counts from 1980 and tm_year from 1900: a date half of 0x5821 holds 44, 1 and
  // 1, which is 1 January 2024.
  t.tm_year = (date >> 9) + 80;
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = tm >> 11;
  t.tm_min = (tm >> 5) & 63;
  t.tm_sec = (tm & 31) * 2;
  // Lets mktime work out whether daylight saving time applied.
  t.tm_isdst = -1;
  return mktime(&t);
}

uint32_t PackFromTime(time_t when) {
  struct tm t {};
  localtime_r(&when, &t);
  int year = t.tm_year + 1900;
  // Seven bits of year reach from 1980 to 2107, so times outside are clamped; seconds go in steps
  // of two, hence 58.
  if (year < 1980) return PackTime(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return PackTime(2107, 12, 31, 23, 59, 58);
  return PackTime(uint16_t(year), uint16_t(t.tm_mon + 1), uint16_t(t.tm_mday),
                  uint16_t(t.tm_hour), uint16_t(t.tm_min), uint16_t(t.tm_sec));
}

}  // namespace dos
