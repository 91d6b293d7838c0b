#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/pass_through_files.h"

// Watches, from outside, the archives that a walk opens on any number of
// threads at once: how many were opened, by which threads, and how many
// were in hand at the most (opened, their result line not yet shown: the
// screen tells the double with LineShown). A test may act at an open, on
// the opening thread, before the open goes through (for example hold it
// until a Latch opens). Every call may come from any thread.
class WatchingFiles : public PassThroughFiles {
 public:
  using PassThroughFiles::PassThroughFiles;

  // Called with the open's number (from 1) and the path, without any lock
  // of the double held. Set before the walk starts.
  std::function<void(int number, const char* path)> on_open;

  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override;

  // A result line was shown.
  void LineShown() { shown_.fetch_add(1); }

  int Opens() const { return opens_.load(); }
  int Shown() const { return shown_.load(); }
  int MostInHand() const;
  std::set<std::thread::id> Threads() const;
  std::vector<std::string> OpenedPaths() const;

 private:
  mutable std::mutex mutex_;
  std::atomic<int> opens_{0};
  std::atomic<int> shown_{0};
  int most_in_hand_ = 0;
  std::set<std::thread::id> threads_;
  std::vector<std::string> paths_;
};

// A gate that threads wait at until it is opened, or until a time runs out.
class Latch {
 public:
  void Open();
  bool IsOpen() const;
  // True when the latch was opened, false when the time ran out first.
  bool WaitOpen(std::chrono::milliseconds most);

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};
