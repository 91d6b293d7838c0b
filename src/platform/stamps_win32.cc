#include "platform/stamps.h"
#include "platform/windows_host.h"

namespace {

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar
// (month 1-12).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Seconds since 1970 as a wall-clock reading, fields out of their range
// carried over as the calendar does (month 0 is the December before, day
// 0 the last day of the month before, 62 seconds a minute and two).
int64_t WallSeconds(int year, int month, int day, int hours, int minutes, int seconds) {
  int64_t months = static_cast<int64_t>(year) * 12 + (month - 1);
  int64_t whole_year = months >= 0 ? months / 12 : (months - 11) / 12;
  int month_of_year = static_cast<int>(months - whole_year * 12) + 1;
  int64_t days = DaysFromCivil(whole_year, month_of_year, 1) + (day - 1);
  return days * 86400 + static_cast<int64_t>(hours) * 3600 + minutes * 60 + seconds;
}

SYSTEMTIME SystemTimeFromWallSeconds(int64_t seconds) {
  FILETIME ticks = FileTimeFromSeconds(seconds);
  SYSTEMTIME fields = {};
  FileTimeToSystemTime(&ticks, &fields);
  return fields;
}

// The span of seconds since 1970 that a FILETIME holds.
constexpr int64_t EarliestFileTimeSeconds = -11644473600LL;
constexpr int64_t LatestFileTimeSeconds = 910692730000LL;

}  // namespace

void StampFromHostTime(int64_t seconds, uint16_t* date, uint16_t* time) {
  FILETIME utc = FileTimeFromSeconds(
      seconds < EarliestFileTimeSeconds || seconds > LatestFileTimeSeconds ? 0 : seconds);
  SYSTEMTIME utc_fields;
  SYSTEMTIME local;
  if (seconds < EarliestFileTimeSeconds || seconds > LatestFileTimeSeconds ||
      !FileTimeToSystemTime(&utc, &utc_fields) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &local)) {
    // Only a time outside what the system's calendar holds fails here. Its
    // date is clamped like any other; the time of day comes from the
    // seconds themselves, never 00:00:00, which would read as a mark.
    int64_t of_day = seconds % 86400;
    if (of_day < 0) of_day += 86400;
    *date = seconds < 0 ? PackDate(1980, 1, 1) : PackDate(2107, 12, 31);
    *time = PackTime(static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                     static_cast<int>(of_day % 60 / 2));
    return;
  }
  *date = PackClampedDate(local.wYear, local.wMonth, local.wDay);
  *time = PackTime(local.wHour, local.wMinute, local.wSecond / 2);
}

// DosDateTimeToFileTime refuses a two-seconds field of 31 (and any other
// field out of range), so the time is built here: the words as a local
// wall-clock reading with every field carried over, then the zone's rule
// for that day turns it into UTC.
int64_t HostTimeFromStamp(uint16_t date, uint16_t time) {
  return HostTimeOnDay(StampYear(date), StampMonth(date), StampDay(date), time);
}

bool LocalDayOf(int64_t seconds, int* year, int* month, int* day) {
  if (seconds < EarliestFileTimeSeconds || seconds > LatestFileTimeSeconds) return false;
  FILETIME utc = FileTimeFromSeconds(seconds);
  SYSTEMTIME utc_fields;
  SYSTEMTIME local;
  if (!FileTimeToSystemTime(&utc, &utc_fields) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &local)) {
    return false;
  }
  *year = local.wYear;
  *month = local.wMonth;
  *day = local.wDay;
  return true;
}

int64_t HostTimeOnDay(int year, int month, int day, uint16_t time) {
  int64_t wall = WallSeconds(year, month, day, StampHours(time), StampMinutes(time),
                             StampTwoSeconds(time) * 2);
  SYSTEMTIME local = SystemTimeFromWallSeconds(wall);
  SYSTEMTIME utc;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return -1;
  FILETIME ticks;
  if (!SystemTimeToFileTime(&utc, &ticks)) return -1;
  return SecondsFromFileTime(ticks);
}
