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
constexpr int StampYear(uint16_t date) { return 1980 + (date >> 9); }
constexpr int StampMonth(uint16_t date) { return (date >> 5) & 0x0F; }
constexpr int StampDay(uint16_t date) { return date & 0x1F; }
constexpr int StampHours(uint16_t time) { return time >> 11; }
constexpr int StampMinutes(uint16_t time) { return (time >> 5) & 0x3F; }
constexpr int StampTwoSeconds(uint16_t time) { return time & 0x1F; }

// Converts the host's last-write time (seconds since the epoch) into the
// words, in local time, seconds halved rounding down. A date outside what
// FDATE holds (before 1980, after 2107) is clamped to its range; the time
// of day still comes from the host time.
void StampFromHostTime(int64_t seconds, uint16_t* date, uint16_t* time);

// The host time that the words stand for, in local time. Fields out of
// their range carry over as the calendar does (a two-seconds field of 31
// is 62 seconds, so the minute after). -1 when the host cannot hold it.
int64_t HostTimeFromStamp(uint16_t date, uint16_t time);
