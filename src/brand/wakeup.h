#pragma once

#include <chrono>

#include "platform/mutex.h"

// Wake-ups for one waiting thread, counted: a give that comes before the
// wait is kept for it. A give signals only when the waiter waits and
// nothing was given before, so that a give never waits for a woken waiter
// that has not run yet, as a second signal to a condition variable may
// have to when threads outnumber cores (the stall the walk had with more
// jobs than cores). Each thread of the walk sleeps on one of its own, so a
// give wakes one thread and never all that sleep.
class Wakeup {
 public:
  void Give() EXCLUDES(mutex_) {
    bool signal;
    {
      MutexLock hold(&mutex_);
      signal = waiting_ && given_ == 0;
      ++given_;
    }
    if (signal) ready_.Signal();
  }
  void Take() EXCLUDES(mutex_) {
    MutexLock hold(&mutex_);
    waiting_ = true;
    while (given_ == 0) ready_.Wait(&mutex_);
    waiting_ = false;
    --given_;
  }
  // Takes a give, waiting at most for the time; false when none came.
  bool TakeWithin(std::chrono::milliseconds time) EXCLUDES(mutex_) {
    auto deadline = std::chrono::steady_clock::now() + time;
    MutexLock hold(&mutex_);
    waiting_ = true;
    while (given_ == 0 && ready_.WaitUntil(&mutex_, deadline)) {
    }
    waiting_ = false;
    if (given_ == 0) return false;
    --given_;
    return true;
  }
  // Drops what was given and not taken.
  void DropAll() EXCLUDES(mutex_) {
    MutexLock hold(&mutex_);
    given_ = 0;
  }

 private:
  Mutex mutex_;
  CondVar ready_;
  bool waiting_ GUARDED_BY(mutex_) = false;
  long given_ GUARDED_BY(mutex_) = 0;
};
