#include "platform/stamps.h"

#include <gtest/gtest.h>

TEST(Stamps, HostTimeRoundTripsThroughThePackedWords) {
  uint16_t date = PackDate(2001, 5, 17);
  uint16_t time = PackTime(14, 37, 9);
  uint16_t back_date = 0;
  uint16_t back_time = 0;
  StampFromHostTime(HostTimeFromStamp(date, time), &back_date, &back_time);
  EXPECT_EQ(date, back_date);
  EXPECT_EQ(time, back_time);
}

TEST(Stamps, TwoSecondsThirtyOneIsTheNextMinute) {
  uint16_t date = 0;
  uint16_t time = 0;
  StampFromHostTime(HostTimeFromStamp(PackDate(2001, 5, 17), PackTime(14, 37, 31)), &date, &time);
  EXPECT_EQ(PackTime(14, 38, 1), time);
}

TEST(Stamps, DatesOutsideTheWordsAreClampedKeepingTheTimeOfDay) {
  uint16_t date = 0;
  uint16_t time = 0;
  StampFromHostTime(HostTimeFromStamp(PackDate(1980, 1, 1), PackTime(0, 0, 0)) - 3600 * 24 * 400 + 3 * 3600 + 62,
                    &date, &time);
  EXPECT_EQ(PackDate(1980, 1, 1), date);
  EXPECT_EQ(PackTime(3, 1, 1), time);
}

TEST(Stamps, ATimeBeyondTheCalendarIsClampedAndNeverReadsAsTimeZero) {
  // A whole number of days, and past any year the host calendar can give.
  const int64_t far = int64_t{86400} * 1000000000000;
  struct Case {
    const char* what;
    int64_t seconds;
    uint16_t date;
    uint16_t time;
  } cases[] = {
      {"far future", far + 3 * 3600 + 62, PackDate(2107, 12, 31), PackTime(3, 1, 1)},
      {"far past", -far + 5 * 3600 + 7 * 60 + 9, PackDate(1980, 1, 1), PackTime(5, 7, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t date = 0;
    uint16_t time = 0;
    StampFromHostTime(c.seconds, &date, &time);
    EXPECT_EQ(c.date, date);
    EXPECT_EQ(c.time, time);
  }
}
