/*
 * Holds DayNumber to a table of dates, including those where its sum passes sixteen bits.
 */
#include <gtest/gtest.h>

#include "TULVEK/tulvek.h"

namespace Tulvek {
namespace {

TEST(DayNumber, ThirtyDayMonthsInWrappingSixteenBits) {
  struct Row {
    uint16_t y, m, d;
    // From 0 to 65535: the sum is cut to sixteen bits before it is widened.
    int32_t n;
  } rows[] = {
      {1999, 12, 31, 99 * 365 + 360 + 31},
      {2000, 1, 1, 100 * 365 + 30 + 1},
      {1995, 1, 31, 95 * 365 + 30 + 31},
      {1995, 2, 1, 95 * 365 + 60 + 1},  // the same day number as 31 January
      {1980, 1, 1, 80 * 365 + 31},
      {2079, 6, 20, 65535},
      {2079, 6, 21, 0},  // wraps modulo 65536
      {2079, 6, 22, 1},
      {2107, 12, 31, (207 * 365 + 360 + 31) % 65536},
  };
  for (const Row& r : rows)
    EXPECT_EQ(DayNumber(r.y, r.m, r.d), r.n) << r.y << "-" << r.m << "-" << r.d;
  // One calendar day apart, yet 36531 - 36526 = 5, as twelve 30-day months cover only 360 of a
  // year's 365 days.
  EXPECT_EQ(DayNumber(2000, 1, 1) - DayNumber(1999, 12, 31), 5);
}

}  // namespace
}  // namespace Tulvek
