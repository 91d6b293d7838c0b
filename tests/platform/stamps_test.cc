#include "platform/stamps.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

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
  StampFromHostTime(
      HostTimeFromStamp(PackDate(1980, 1, 1), PackTime(0, 0, 0)) - 3600 * 24 * 400 + 3 * 3600 + 62,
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

// The zone rules below come from TZ, which only POSIX hosts read; Windows
// takes its zone from the system's settings.
#if !defined(_WIN32)
namespace {

// Puts TZ to a zone for the life of the object, then back.
class ZoneFor {
 public:
  explicit ZoneFor(const char* zone) {
    const char* was = getenv("TZ");
    had_ = was != nullptr;
    if (had_) was_ = was;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneFor() {
    if (had_) {
      setenv("TZ", was_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneFor(const ZoneFor&) = delete;
  ZoneFor& operator=(const ZoneFor&) = delete;

 private:
  bool had_ = false;
  std::string was_;
};

struct LocalDay {
  int year, month, day;
  bool operator==(const LocalDay&) const = default;
};

LocalDay LocalDayAt(int64_t seconds) {
  time_t host = static_cast<time_t>(seconds);
  struct tm local = {};
  localtime_r(&host, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int SecondsOfDayAt(int64_t seconds) {
  time_t host = static_cast<time_t>(seconds);
  struct tm local = {};
  localtime_r(&host, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The rule São Paulo kept in 2018-2019: -03 and -02 in summer, the clocks
// going from 00:00 to 01:00 on the first Sunday of November and from
// 00:00 back to 23:00 on the third Sunday of February. Written out, it
// needs no zone files.
constexpr char MidnightRule[] = "<-03>3<-02>,M11.1.0/0,M2.3.0/0";

// 2018-11-04 00:00:00 -03 never shows: the day begins at 01:00:00 -02,
// 03:00:00 UTC.
constexpr int64_t SkippedMidnight = 1541300400;

}  // namespace

TEST(Stamps, ADayWithoutMidnightIsMarkedOnItsFirstSecondAndReadsItBackAsMidnight) {
  ZoneFor zone(MidnightRule);
  EXPECT_EQ(SkippedMidnight, HostTimeOnDay(2018, 11, 4, 0));
  EXPECT_EQ(SkippedMidnight, HostTimeFromStamp(PackDate(2018, 11, 4), 0));
  struct Case {
    const char* what;
    int64_t seconds;
    uint16_t date;
    uint16_t time;
  } cases[] = {
      {"the first second, 01:00:00", SkippedMidnight, PackDate(2018, 11, 4), 0},
      {"01:00:01", SkippedMidnight + 1, PackDate(2018, 11, 4), PackTime(1, 0, 0)},
      {"01:00:02", SkippedMidnight + 2, PackDate(2018, 11, 4), PackTime(1, 0, 1)},
      {"the day before, 23:59:59", SkippedMidnight - 1, PackDate(2018, 11, 3),
       PackTime(23, 59, 29)},
      {"a day later, 01:00:00", SkippedMidnight + 86400, PackDate(2018, 11, 5), PackTime(1, 0, 0)},
      {"a day later, midnight", SkippedMidnight + 82800, PackDate(2018, 11, 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t date = 0;
    uint16_t time = 0xFFFF;
    StampFromHostTime(c.seconds, &date, &time);
    EXPECT_EQ(c.date, date);
    EXPECT_EQ(c.time, time);
  }

  // Back from summer time the clocks show 23:00 of the Saturday twice;
  // both days begin at midnight.
  struct Day {
    int year, month, day;
  } ordinary[] = {{2019, 2, 16}, {2019, 2, 17}, {2018, 11, 3}, {2018, 11, 5}};
  for (const Day& d : ordinary) {
    SCOPED_TRACE(std::to_string(d.month) + "-" + std::to_string(d.day));
    int64_t first = HostTimeOnDay(d.year, d.month, d.day, 0);
    EXPECT_EQ((LocalDay{d.year, d.month, d.day}), LocalDayAt(first));
    EXPECT_EQ(0, SecondsOfDayAt(first));
  }
}

// Every day from 1970 to 2037 in zones that skip or repeat midnight (and
// some that never do): the old-type mark written on a day lies on that
// day, is its first second, and reads back as the time 0 with that date.
TEST(Stamps, TheMarkOfEveryDayReadsBackAsMidnightInEveryZone) {
  if (access("/usr/share/zoneinfo/America/Sao_Paulo", R_OK) != 0) {
    GTEST_SKIP() << "no zone files installed";
  }
  struct Zone {
    const char* name;
    bool skips_midnight;
  } zones[] = {
      {"America/Sao_Paulo", true}, {"America/Havana", true},    {"America/Asuncion", true},
      {"America/Santiago", true},  {"Asia/Beirut", true},       {"Asia/Tehran", true},
      {"Africa/Cairo", true},      {"Pacific/Apia", false},     {"Australia/Lord_Howe", false},
      {"Europe/Berlin", false},    {"America/New_York", false}, {"UTC", false},
  };
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.name);
    ZoneFor zone(z.name);
    int skipped_midnights = 0;
    int missing_days = 0;
    for (int64_t day_number = 0; day_number < 68 * 365 + 17; ++day_number) {
      time_t utc = static_cast<time_t>(day_number * 86400);
      struct tm civil = {};
      gmtime_r(&utc, &civil);
      const LocalDay wanted = {civil.tm_year + 1900, civil.tm_mon + 1, civil.tm_mday};
      int64_t first = HostTimeOnDay(wanted.year, wanted.month, wanted.day, 0);
      LocalDay got = LocalDayAt(first);
      if (!(got == wanted)) {
        // Only a day the clocks jump over entirely has no second of its
        // own; the mark then falls on the day after's first second.
        ++missing_days;
        EXPECT_EQ(0, SecondsOfDayAt(first))
            << wanted.year << "-" << wanted.month << "-" << wanted.day;
        continue;
      }
      if (SecondsOfDayAt(first) != 0) ++skipped_midnights;
      ASSERT_FALSE(LocalDayAt(first - 1) == wanted)
          << wanted.year << "-" << wanted.month << "-" << wanted.day;
      uint16_t date = 0;
      uint16_t time = 0xFFFF;
      StampFromHostTime(first, &date, &time);
      ASSERT_EQ(0, time) << wanted.year << "-" << wanted.month << "-" << wanted.day;
      if (wanted.year >= 1980) {
        ASSERT_EQ(PackDate(wanted.year, wanted.month, wanted.day), date);
      }
    }
    // The sweep reaches the days it is about.
    if (z.skips_midnight) {
      EXPECT_GT(skipped_midnights, 0);
    }
    EXPECT_LE(missing_days, 1);
  }
}
#endif
