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

int32_t ElapsedHundredths(TimeOfDay start, TimeOfDay stop);
// StartTimer: takes the start reading, 0. StopTimer: takes the stop
// reading, the elapsed hundredths + 1. Anything else: an error line, -1.
int Timer(int operation);
