#include "platform/clock.h"
#include "platform/windows_host.h"

namespace {

struct HostClock : Clock {
  void Now(ClockReading* reading) override {
    SYSTEMTIME local;
    GetLocalTime(&local);
    reading->Year = local.wYear;
    reading->Month = local.wMonth;
    reading->Day = local.wDay;
    reading->Weekday = local.wDayOfWeek;
    reading->Hours = local.wHour;
    reading->Minutes = local.wMinute;
    reading->Seconds = local.wSecond > 59 ? 59 : local.wSecond;
    // Milliseconds become hundredths, rounded down: 987 gives 98.
    reading->Hundredths = local.wMilliseconds / 10;
  }
};

// The host's clock, or the double a test puts in (UseClock): one clock
// for the whole process.
HostClock host_clock;
Clock* current_clock = &host_clock;

}  // namespace

// The host's clock; the name is the one the tests know.
Clock& HostClock() { return host_clock; }
Clock& CurrentClock() { return *current_clock; }
void UseClock(Clock* clock) { current_clock = clock ? clock : &host_clock; }

int64_t SecondsSinceEpoch() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return SecondsFromFileTime(now);
}
