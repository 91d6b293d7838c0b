#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/stamps.h"

namespace {

// With TZ unset the C library looks at the zone file again on every
// mktime, one system call per archive branded. Naming the same default
// zone once lets it read the file once.
// Settled once, by whichever thread comes first; the others wait for it.
void SettleTimeZone() {
  static const bool settled = [] {
    if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
    tzset();
    return true;
  }();
  (void)settled;
}

// The local calendar day of local as one comparable number.
int64_t DayKey(const struct tm& local) {
  return (static_cast<int64_t>(local.tm_year) * 16 + local.tm_mon) * 32 + local.tm_mday;
}

// Whether seconds, whose local time is local, is the first second of its
// local day: the second before it lies on an earlier day.
bool IsFirstSecondOfDay(int64_t seconds, const struct tm& local) {
  time_t before = static_cast<time_t>(seconds - 1);
  struct tm earlier;
  if (localtime_r(&before, &earlier) == nullptr) return false;
  return DayKey(earlier) < DayKey(local);
}

// The first second of a local day: its midnight, or where the clocks skip
// midnight, the first second they show on that day. -1 when the host
// cannot hold it.
int64_t FirstSecondOfDay(int year, int month, int day) {
  // Noon exists on every day that exists at all; it also puts a day out
  // of its month's range where the calendar carries it.
  struct tm noon = {};
  noon.tm_year = year - 1900;
  noon.tm_mon = month - 1;
  noon.tm_mday = day;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  time_t at_noon = mktime(&noon);
  if (at_noon == static_cast<time_t>(-1)) return -1;
  int64_t wanted = DayKey(noon);
  struct tm midnight = noon;
  midnight.tm_hour = 0;
  midnight.tm_min = 0;
  midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  time_t guess = mktime(&midnight);
  struct tm local;
  if (guess != static_cast<time_t>(-1) && localtime_r(&guess, &local) != nullptr &&
      DayKey(local) == wanted && IsFirstSecondOfDay(guess, local)) {
    return static_cast<int64_t>(guess);
  }
  // The earliest second at most two days before noon that lies on the
  // day or later: the local day never goes back as time goes on.
  int64_t low = static_cast<int64_t>(at_noon) - 2 * 86400;
  int64_t high = static_cast<int64_t>(at_noon);
  while (low < high) {
    int64_t middle = low + (high - low) / 2;
    time_t host = static_cast<time_t>(middle);
    if (localtime_r(&host, &local) != nullptr && DayKey(local) >= wanted) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return high;
}

}  // namespace

void StampFromHostTime(int64_t seconds, uint16_t* date, uint16_t* time) {
  SettleTimeZone();
  time_t host = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&host, &local) == nullptr) {
    // Only a time far outside any calendar fails here. Its date is clamped
    // like any other; the time of day comes from the seconds themselves,
    // never 00:00:00, which would read as a brand mark.
    int64_t of_day = seconds % 86400;
    if (of_day < 0) of_day += 86400;
    *date = seconds < 0 ? PackDate(1980, 1, 1) : PackDate(2107, 12, 31);
    *time = PackTime(static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                     static_cast<int>(of_day % 60 / 2));
    return;
  }
  // A leap second reads as 59: the packed field holds 0-29 two-seconds.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  *date = PackClampedDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  *time = PackTime(local.tm_hour, local.tm_min, second / 2);
  // On a day whose midnight the clocks skip, its first second stands in
  // for 00:00:00, so that the old-type mark written there reads back as
  // the mark. Such a second lies within the first hours of the day.
  if (*time != 0 && local.tm_hour < 4 && IsFirstSecondOfDay(seconds, local)) *time = 0;
}

bool LocalDayOf(int64_t seconds, int* year, int* month, int* day) {
  SettleTimeZone();
  time_t host = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&host, &local) == nullptr) return false;
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
  return true;
}

int64_t HostTimeOnDay(int year, int month, int day, uint16_t time) {
  SettleTimeZone();
  if (time == 0) {
    // The archives of a tree lie on few days, and the C library converts
    // under one lock for all threads: each thread keeps the last day's.
    // A zone named anew (TZ changed and tzset called) drops it. A cache
    // only: it never changes what the call gives.
    thread_local int cached_key = -1;
    thread_local int64_t cached_first = -1;
    thread_local char cached_zone[64] = "";
    const char* zone = getenv("TZ");
    if (zone == nullptr) zone = "";
    int key = (year * 16 + month) * 32 + day;
    if (year < 0 || key != cached_key || strncmp(zone, cached_zone, sizeof cached_zone) != 0) {
      cached_first = FirstSecondOfDay(year, month, day);
      bool keep = year >= 0 && strlen(zone) < sizeof cached_zone;
      cached_key = keep ? key : -1;
      if (keep) memcpy(cached_zone, zone, strlen(zone) + 1);
    }
    return cached_first;
  }
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = StampHours(time);
  local.tm_min = StampMinutes(time);
  local.tm_sec = StampTwoSeconds(time) * 2;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

int64_t HostTimeFromStamp(uint16_t date, uint16_t time) {
  return HostTimeOnDay(StampYear(date), StampMonth(date), StampDay(date), time);
}
