// The wake-up one thread of the walk sleeps on: gives are counted, never
// lost before the wait, and a give signals only a waiter that waits.

#include "brand/wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(JobsWakeup, GivesBeforeTheWaitAreKeptAndCounted) {
  Wakeup wakeup;
  wakeup.Give();
  wakeup.Give();
  EXPECT_TRUE(wakeup.TakeWithin(milliseconds(0)));
  wakeup.Take();  // the second give: returns at once
  EXPECT_FALSE(wakeup.TakeWithin(milliseconds(20))) << "two gives, two takes";
  wakeup.Give();
  wakeup.DropAll();
  EXPECT_FALSE(wakeup.TakeWithin(milliseconds(20))) << "dropped gives are gone";
}

TEST(JobsWakeup, AGiveWakesTheWaiterOnAnotherThread) {
  Wakeup wakeup;
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    wakeup.Take();
    woken = true;
  });
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(woken.load());
  wakeup.Give();
  waiter.join();
  EXPECT_TRUE(woken.load());
}

// More threads than cores, each on a wake-up of its own, passing one turn
// round a ring many times: every give reaches its waiter, and none waits
// for a waiter that has not run.
TEST(JobsWakeup, ARingOfMoreThreadsThanCoresPassesEveryTurn) {
  unsigned cores = std::thread::hardware_concurrency();
  size_t count = (cores == 0 ? 4 : cores) * 2 + 1;
  constexpr int Rounds = 200;
  std::vector<Wakeup> wakeups(count);
  std::atomic<long> turns{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < Rounds; ++round) {
        wakeups[i].Take();
        ++turns;
        wakeups[(i + 1) % count].Give();
      }
    });
  }
  wakeups[0].Give();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(turns.load(), static_cast<long>(count) * Rounds);
}

}  // namespace
