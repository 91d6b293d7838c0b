#pragma once

#include <cstdint>

// The local date and time, as the clock gives it.
struct ClockReading {
  int Year = 0;     // four digits
  int Month = 0;    // 1-12
  int Day = 0;      // 1-31
  int Weekday = 0;  // 0 Sunday - 6 Saturday
  int Hours = 0;    // 0-23
  int Minutes = 0;
  int Seconds = 0;
  int Hundredths = 0;  // 0-99
};

struct Clock {
  virtual ~Clock() = default;
  virtual void Now(ClockReading* reading) = 0;
};

// The host's clock, the one in use, and a test's stand-in (nullptr puts
// the host's back).
Clock& HostClock();
Clock& CurrentClock();
void UseClock(Clock* clock);

inline void ReadClock(ClockReading* reading) { CurrentClock().Now(reading); }

// The host's time now in seconds since the epoch, for the records of the
// journal and the report: the real time, whatever clock is in use.
int64_t SecondsSinceEpoch();
