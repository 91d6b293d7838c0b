/*
 * Counts and records each open under one mutex, then lets the test's hook run and passes the call
 * on. Latch is the gate such a hook can wait at.
 */
#include "support/watching_files.h"

ArchiveHandle WatchingFiles::OpenArchive(DirectoryHandle directory, const char* path) {
  int number = opens_.fetch_add(1) + 1;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The lines shown only grow: read now, the count in hand is never
    // smaller than the walk's own.
    int in_hand = number - shown_.load();
    // Open number 5 with 3 lines shown means 2 in hand.
    if (in_hand > most_in_hand_) most_in_hand_ = in_hand;
    threads_.insert(std::this_thread::get_id());
    paths_.push_back(path);
  }
  // Called after the lock is released, so a hook that blocks does not stall opens on other
  // threads.
  if (on_open) on_open(number, path);
  return PassThroughFiles::OpenArchive(directory, path);
}

int WatchingFiles::MostInHand() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return most_in_hand_;
}

std::set<std::thread::id> WatchingFiles::Threads() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return threads_;
}

std::vector<std::string> WatchingFiles::OpenedPaths() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return paths_;
}

void Latch::Open() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Set under the mutex so that a waiter cannot miss it between checking and sleeping.
    open_ = true;
  }
  opened_.notify_all();
}

bool Latch::IsOpen() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return open_;
}

bool Latch::WaitOpen(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate returns at once for an open latch and ignores spurious wake-ups.
  return opened_.wait_for(hold, most, [this] { return open_; });
}
