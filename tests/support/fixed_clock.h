#pragma once

#include "platform/clock.h"

// A clock that shows whatever reading the test sets and counts how often
// it was read. Install with UseClock(&clock).
struct FixedClock : Clock {
  ClockReading reading;
  int readings = 0;
  // A time of day on March 1st 1994 (the weekday left as it is).
  void Set(int hours, int minutes, int seconds, int hundredths) {
    reading.Year = 1994;
    reading.Month = 3;
    reading.Day = 1;
    reading.Hours = hours;
    reading.Minutes = minutes;
    reading.Seconds = seconds;
    reading.Hundredths = hundredths;
  }
  void Now(ClockReading* out) override {
    ++readings;
    *out = reading;
  }
};
