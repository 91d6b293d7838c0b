#include <sys/time.h>
#include <time.h>

#include "platform/clock.h"

namespace {

struct HostClock : Clock {
  void Now(ClockReading* reading) override {
    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) {
      *reading = ClockReading{};
      return;
    }
    reading->Year = local.tm_year + 1900;
    reading->Month = local.tm_mon + 1;
    reading->Day = local.tm_mday;
    reading->Weekday = local.tm_wday;
    reading->Hours = local.tm_hour;
    reading->Minutes = local.tm_min;
    // A leap second can arrive as 60; it is held at 59.
    reading->Seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    // Microseconds become hundredths, rounded down: 987654 gives 98.
    reading->Hundredths = static_cast<int>(now.tv_usec / 10000);
  }
};

// The host's clock, or the double a test puts in (UseClock): one clock
// for the whole process.
HostClock host_clock;
Clock* current_clock = &host_clock;

}  // namespace

Clock& HostClock() { return host_clock; }
Clock& CurrentClock() { return *current_clock; }
void UseClock(Clock* clock) { current_clock = clock ? clock : &host_clock; }

int64_t SecondsSinceEpoch() {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec);
}
