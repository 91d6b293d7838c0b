#pragma once

#include <cstdint>

struct TimeOfDay {
  unsigned char Hours = 0;
  unsigned char Minutes = 0;
  unsigned char Seconds = 0;
  unsigned char Hundredths = 0;
};

constexpr int StartTimer = 1;
constexpr int StopTimer = 2;

// One day in hundredths of a second.
constexpr int32_t HundredthsPerDay = 8640000;

// The hundredths from start to stop, both times of day. A stop earlier in
// the day than the start is taken as the next day's (the run passed
// midnight), so the result is never negative.
int32_t ElapsedHundredths(TimeOfDay start, TimeOfDay stop);
// StartTimer: takes the start reading from the clock, 0. StopTimer: takes
// the stop reading, the elapsed hundredths + 1 (at least 1). Anything else:
// the error line "TIMER: INVALID OPERATION", no reading taken, -1.
int Timer(int operation);
