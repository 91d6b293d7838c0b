#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

// A lock that clang's thread-safety analysis knows, and a condition
// variable that waits on it. The same on both hosts.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds mutex for its lifetime.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() RELEASE() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mutex_;
};

// A wait gives the mutex up (the one every wait on this condition
// variable names) and holds it again on return; a wait may end without a
// signal, so every wait is made in a loop that looks at what it waits for.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex* held) REQUIRES(held) {
    std::unique_lock<std::mutex> lock(held->mutex_, std::adopt_lock);
    ready_.wait(lock);
    lock.release();
  }
  // Waits until a signal or the deadline; false when the deadline passed.
  bool WaitUntil(Mutex* held, std::chrono::steady_clock::time_point deadline) REQUIRES(held) {
    std::unique_lock<std::mutex> lock(held->mutex_, std::adopt_lock);
    bool signalled = ready_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
  }
  void Signal() { ready_.notify_one(); }
  void SignalAll() { ready_.notify_all(); }

 private:
  std::condition_variable ready_;
};
