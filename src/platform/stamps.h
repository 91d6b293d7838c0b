#pragma once

#include <cstdint>

// Packed last-write words. FDATE: day 0-4, month 5-8, years since 1980
// 9-15. FTIME: two-seconds count 0-4, minutes 5-10, hours 11-15.

constexpr uint16_t PackDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t PackTime(int hours, int minutes, int two_seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | two_seconds);
}
// The date word of a calendar day, clamped to what FDATE holds: a day
// before 1980 gives 1980-01-01, one after 2107 gives 2107-12-31.
constexpr uint16_t PackClampedDate(int year, int month, int day) {
  if (year < 1980) return PackDate(1980, 1, 1);
  if (year > 2107) return PackDate(2107, 12, 31);
  return PackDate(year, month, day);
}
constexpr int StampYear(uint16_t date) { return 1980 + (date >> 9); }
constexpr int StampMonth(uint16_t date) { return (date >> 5) & 0x0F; }
constexpr int StampDay(uint16_t date) { return date & 0x1F; }
constexpr int StampHours(uint16_t time) { return time >> 11; }
constexpr int StampMinutes(uint16_t time) { return (time >> 5) & 0x3F; }
constexpr int StampTwoSeconds(uint16_t time) { return time & 0x1F; }

// Converts the host's last-write time (seconds since the epoch) into the
// words, in local time, seconds halved rounding down. A date outside what
// FDATE holds (before 1980, after 2107) is clamped to its range; the time
// of day still comes from the host time. The first second of a day whose
// local midnight the clocks skip reads as 00:00:00, as midnight does.
void StampFromHostTime(int64_t seconds, uint16_t* date, uint16_t* time);

// The local day of a host time, whatever its year; false when the host
// calendar cannot give it.
bool LocalDayOf(int64_t seconds, int* year, int* month, int* day);

// The host time of the time word on a local day (year, month, day as the
// calendar counts them, any year). Fields out of their range carry over as
// the calendar does (a two-seconds field of 31 is 62 seconds, so the
// minute after). The time 0 is the day's first second: its midnight, or
// where the clocks skip midnight, the first second they show that day.
// -1 when the host cannot hold it.
int64_t HostTimeOnDay(int year, int month, int day, uint16_t time);

// HostTimeOnDay on the day that the date word names.
int64_t HostTimeFromStamp(uint16_t date, uint16_t time);

// The host time that a rewrite's stamp of the time word gives an archive
// whose last-write time is write_seconds: the word on the archive's own
// local day, whatever its year, as the rewrite sets it (the date word's
// day where the host cannot tell that day); -1 when the host cannot hold
// it.
inline int64_t StampedWriteTime(int64_t write_seconds, uint16_t date, uint16_t time) {
  int year = StampYear(date);
  int month = StampMonth(date);
  int day = StampDay(date);
  (void)LocalDayOf(write_seconds, &year, &month, &day);
  return HostTimeOnDay(year, month, day, time);
}
