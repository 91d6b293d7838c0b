#include <stdlib.h>
#include <time.h>

#include "platform/stamps.h"

namespace {

// With TZ unset the C library looks at the zone file again on every
// mktime, one system call per archive branded. Naming the same default
// zone once lets it read the file once.
void SettleTimeZone() {
  static bool settled = false;
  if (settled) return;
  settled = true;
  if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  tzset();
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
  int year = local.tm_year + 1900;
  int month = local.tm_mon + 1;
  int day = local.tm_mday;
  if (year < 1980) {
    year = 1980;
    month = 1;
    day = 1;
  } else if (year > 2107) {
    year = 2107;
    month = 12;
    day = 31;
  }
  // A leap second reads as 59: the packed field holds 0-29 two-seconds.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  *date = PackDate(year, month, day);
  *time = PackTime(local.tm_hour, local.tm_min, second / 2);
}

int64_t HostTimeFromStamp(uint16_t date, uint16_t time) {
  SettleTimeZone();
  struct tm local = {};
  local.tm_year = StampYear(date) - 1900;
  local.tm_mon = StampMonth(date) - 1;
  local.tm_mday = StampDay(date);
  local.tm_hour = StampHours(time);
  local.tm_min = StampMinutes(time);
  local.tm_sec = StampTwoSeconds(time) * 2;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}
