/*
 * Checks elapsed-time arithmetic on clock readings. ElapsedHundredths is tried directly with pairs
 * of times, and Timer is driven through a FixedClock that the tests set by hand, so no test waits
 * for real time. Timer keeps the start reading between calls: StartTimer must come first, and
 * StopTimer then measures from it.
 */
#include "report/timer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "report/log.h"
#include "support/fixed_clock.h"
#include "support/run_state.h"
#include "support/stdout_capture.h"

namespace {

TimeOfDay At(int hours, int minutes, int seconds, int hundredths) {
  TimeOfDay time;
  time.Hours = static_cast<unsigned char>(hours);
  time.Minutes = static_cast<unsigned char>(minutes);
  time.Seconds = static_cast<unsigned char>(seconds);
  time.Hundredths = static_cast<unsigned char>(hundredths);
  return time;
}

TEST(TimerElapsed, DifferencesOfEveryFieldAddUp) {
  struct Case {
    const char* what;
    TimeOfDay start;
    TimeOfDay stop;
    int32_t elapsed;
  };
  // A stop earlier in the day than the start means that midnight has passed. From 23:58:30.00 to
  // 0:01:15.25 there are 90 seconds before midnight and 75.25 after it, 165.25 in all, hence
  // 16525.
  const Case cases[] = {
      {"same instant", At(9, 5, 7, 40), At(9, 5, 7, 40), 0},
      {"hundredths only", At(9, 5, 7, 40), At(9, 5, 7, 43), 3},
      {"across a second, hundredths going down", At(9, 5, 7, 99), At(9, 5, 8, 0), 1},
      {"across a minute", At(9, 5, 59, 50), At(9, 6, 0, 10), 60},
      {"a whole minute and a bit", At(9, 5, 30, 0), At(9, 6, 32, 49), 6249},
      {"across an hour", At(9, 59, 59, 99), At(10, 0, 0, 1), 2},
      {"two hours and a half", At(8, 45, 0, 0), At(11, 15, 0, 0), 900000},
      {"whole day but one hundredth", At(0, 0, 0, 0), At(23, 59, 59, 99), 8639999},
      {"across midnight", At(23, 59, 59, 99), At(0, 0, 0, 0), 1},
      {"across midnight, minutes", At(23, 58, 30, 0), At(0, 1, 15, 25), 16525},
      {"across midnight, hours", At(22, 0, 0, 0), At(1, 30, 0, 0), 1260000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.elapsed, ElapsedHundredths(c.start, c.stop));
  }
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    UseClock(&clock_);
  }
  void TearDown() override { ResetRunState(); }
  FixedClock clock_;
};

TEST_F(TimerTest, StopGivesTheElapsedHundredthsPlusOne) {
  clock_.Set(10, 0, 0, 0);
  EXPECT_EQ(0, Timer(StartTimer));
  clock_.Set(10, 0, 2, 49);
  // The difference is 249 hundredths and Timer adds one, so its result cannot be 0 when it is used
  // as a divisor.
  EXPECT_EQ(250, Timer(StopTimer));
  EXPECT_EQ(2, clock_.readings);
}

TEST_F(TimerTest, AnInstantRunStillGivesOne) {
  clock_.Set(12, 30, 15, 7);
  Timer(StartTimer);
  EXPECT_EQ(1, Timer(StopTimer));
}

TEST_F(TimerTest, ARunThroughMidnightIsTimedAsTheDayChanges) {
  clock_.Set(23, 59, 59, 98);
  Timer(StartTimer);
  // One hundredth short of a day back: the formula alone would give -1 and
  // an elapsed value of 0.
  clock_.Set(23, 59, 59, 97);
  // A full day is 8640000 hundredths; the run lasts 8639999, plus the added one.
  EXPECT_EQ(8640000, Timer(StopTimer));

  clock_.Set(23, 59, 58, 0);
  Timer(StartTimer);
  clock_.Set(0, 0, 1, 50);
  // Two seconds before midnight and 1.5 after it make 350, plus one.
  EXPECT_EQ(351, Timer(StopTimer));
}

TEST_F(TimerTest, AnyOtherOperationTakesNoReadingAndGivesMinusOne) {
  clock_.Set(10, 0, 0, 0);
  Timer(StartTimer);
  clock_.Set(11, 0, 0, 0);
  // The error line is read from the log copy, which needs the log switched on.
  LogActive = 1;
  StdoutCapture capture;
  int results[4];
  int operations[4] = {0, 3, -1, 255};
  for (int i = 0; i < 4; ++i) results[i] = Timer(operations[i]);
  std::string log = capture.Finish();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(-1, results[i]) << "operation " << operations[i];
  std::string line = "\r\nERROR: TIMER: INVALID OPERATION \r\r\n";
  EXPECT_EQ(line + line + line + line, log);
  EXPECT_EQ(1, clock_.readings);
  clock_.Set(10, 0, 1, 0);
  // Measured from the start at 10:00:00, so the refused calls left the stored reading alone: 100
  // hundredths plus one.
  EXPECT_EQ(101, Timer(StopTimer));
}

}  // namespace
