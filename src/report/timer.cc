/*
 * Measures a run in hundredths of a second from two time-of-day readings. Timer keeps the first in
 * StartReading, so StartTimer must be called before StopTimer; ElapsedHundredths keeps no state.
 */
#include "report/timer.h"

#include "platform/clock.h"
#include "report/presentation.h"

namespace {

// The reading Timer(StartTimer) takes and Timer(StopTimer) measures from:
// the run's one timer, whose two calls come from the driver apart.
TimeOfDay StartReading;

TimeOfDay ReadTimeOfDay() {
  ClockReading now;
  ReadClock(&now);
  TimeOfDay reading;
  reading.Hours = static_cast<unsigned char>(now.Hours);
  reading.Minutes = static_cast<unsigned char>(now.Minutes);
  reading.Seconds = static_cast<unsigned char>(now.Seconds);
  reading.Hundredths = static_cast<unsigned char>(now.Hundredths);
  return reading;
}

}  // namespace

int32_t ElapsedHundredths(TimeOfDay start, TimeOfDay stop) {
  int32_t elapsed = (int32_t{stop.Hours} - int32_t{start.Hours}) * 360000 +
                    (int32_t{stop.Minutes} - int32_t{start.Minutes}) * 6000 +
                    (int32_t{stop.Seconds} - int32_t{start.Seconds}) * 100 +
                    (int32_t{stop.Hundredths} - int32_t{start.Hundredths});
  // From 23:59:59.50 to 00:00:01.00 the difference is 100 - 8639950 = -8639850, and adding a day
  // gives 150.
  if (elapsed < 0) elapsed += HundredthsPerDay;
  return elapsed;
}

int Timer(int operation) {
  switch (operation) {
    case StartTimer:
      StartReading = ReadTimeOfDay();
      return 0;
    case StopTimer:
      // The added 1 makes two equal readings give 1, so a rate can be divided by the result.
      return ElapsedHundredths(StartReading, ReadTimeOfDay()) + 1;
    default:
      ReportError("TIMER: INVALID OPERATION", "");
      return -1;
  }
}
