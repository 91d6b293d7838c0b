#include "brand/parallel_walk.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brand/archive_step.h"
#include "brand/areas.h"
#include "brand/exclusions.h"
#include "brand/journal.h"
#include "brand/zip_comment.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "report/progress.h"
#include "report/results.h"
#include "report/run_report.h"
#include "state/counters.h"
#include "state/settings.h"
#include "state/stop.h"

namespace {

constexpr char ArchivePattern[] = "*.zip";
constexpr char EveryNamePattern[] = "*.*";
// How often the showing thread looks at the keyboard while it waits, and
// how many archives it shows between two looks otherwise.
constexpr auto PollInterval = std::chrono::milliseconds(10);
constexpr int ArchivesPerPoll = 8;
constexpr int SpinsBeforeSleep = 200;
// The archives of one directory a worker claims at once.
constexpr size_t ClaimRun = 8;

// Wake-ups for one waiting thread, counted like a semaphore's. A give
// signals the waiter only when it is waiting and nothing was given before,
// so that a give never waits for a woken waiter that has not run yet, as
// a second signal to a condition variable may have to when threads
// outnumber cores. (The C++ library's semaphores would do the same, but
// the Windows build's hung now and then.)
class Wakeup {
 public:
  void Give() {
    bool signal;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      signal = waiting_ && given_ == 0;
      ++given_;
    }
    if (signal) ready_.notify_one();
  }
  void Take() {
    std::unique_lock<std::mutex> hold(mutex_);
    waiting_ = true;
    ready_.wait(hold, [this] { return given_ > 0; });
    waiting_ = false;
    --given_;
  }
  // Takes a give, waiting at most for the time; false when none came.
  template <class Duration>
  bool TakeWithin(Duration time) {
    std::unique_lock<std::mutex> hold(mutex_);
    waiting_ = true;
    bool taken = ready_.wait_for(hold, time, [this] { return given_ > 0; });
    waiting_ = false;
    if (taken) --given_;
    return taken;
  }
  // Drops what was given and not taken.
  void DropAll() {
    std::lock_guard<std::mutex> hold(mutex_);
    given_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool waiting_ = false;
  long given_ = 0;
};

enum class SlotState : unsigned char { Waiting, Claimed, Done };

// One archive to hand on, as its directory listed it.
struct ArchiveSlot {
  size_t NameAt = 0;  // in its listing's Names
  int64_t Size = 0;
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint8_t Attributes = 0;
  // Done is stored after Result and Failure, and read before them.
  std::atomic<SlotState> State{SlotState::Waiting};
  BrandResult Result = Branded;
  std::unique_ptr<JournalFailure> Failure;  // a journal error line to show first
  std::unique_ptr<ListedComment> Listed;    // with --list: what it carries
  std::unique_ptr<ArchiveFacts> Facts;      // with --report: what it tells
};

enum class ListingState : unsigned char { Unlisted, Listing, Listed };

struct Listing {
  std::string Prefix;
  Listing* Parent = nullptr;
  ListingState State = ListingState::Unlisted;
  // The directory, held open once listed: its archives and subdirectories
  // are opened through it.
  FindRecord Record;
  std::string Names;  // the archives' names, each with its NUL
  std::deque<ArchiveSlot> Archives;  // never moved once listed
  bool UnreadableAfterArchives = false;
  // Matched by an exclusion: never listed nor entered, shown with /V.
  bool Excluded = false;
  // The area its archives belong to (--areas; nullptr: the run's comment).
  std::shared_ptr<AreaComment> Area;
  std::vector<std::unique_ptr<Listing>> Subdirectories;
  bool UnreadableAfterSubdirectories = false;
  size_t ClaimNext = 0;

  ~Listing() { FindClose(&Record); }
};

// Where the claims have come to: a listing and its next subdirectory.
struct ClaimPlace {
  Listing* Directory;
  size_t NextSubdirectory;
};

// Puts text behind the first at bytes of path; the new length, or -1 when
// it would not fit.
int AppendAt(char* path, int at, const char* text) {
  size_t length = strlen(text);
  if (static_cast<size_t>(at) + length + 1 > PathBufferSize) return -1;
  memcpy(path + at, text, length + 1);
  return at + static_cast<int>(length);
}

// Fills listing with what a serial walk would meet in its directory, in
// the same order: the archives it would hand on, whether the archive
// search broke off, the subdirectories it would enter, whether that
// search broke off. The directory stays open in its record.
void ListDirectory(Listing* listing) {
  AnchorAt(listing->Parent != nullptr ? &listing->Parent->Record : nullptr);
  bool start_directory = listing->Parent == nullptr;
  if (!start_directory && RunSettings.Areas) {
    listing->Area = AreaOfDirectory(listing->Prefix.c_str(), listing->Parent->Area);
  }
  char path[PathBufferSize];
  int prefix_length = AppendAt(path, 0, listing->Prefix.c_str());
  FindRecord entry;

  if (prefix_length >= 0 && AppendAt(path, prefix_length, ArchivePattern) >= 0) {
    int found = FindFirst(path, ArchiveSearchMask, &entry, start_directory);
    while (found == FindFound) {
      size_t name_length = strlen(entry.Name);
      // A path that does not fit is passed by, never touched.
      if (!PassedByAsMarked(entry.LastWriteTime) &&
          static_cast<size_t>(prefix_length) + name_length + 1 <= PathBufferSize &&
          !(ExclusionsGiven() && AppendAt(path, prefix_length, entry.Name) >= 0 &&
            ArchiveExcluded(path))) {
        ArchiveSlot& slot = listing->Archives.emplace_back();
        slot.NameAt = listing->Names.size();
        slot.Size = entry.Size;
        slot.Date = entry.LastWriteDate;
        slot.Time = entry.LastWriteTime;
        slot.Attributes = static_cast<uint8_t>(entry.Attributes & 0xFF);
        listing->Names.append(entry.Name, name_length + 1);
      }
      found = FindNext(&entry);
    }
    listing->UnreadableAfterArchives = found == FindUnreadable;
  }

  if (prefix_length >= 0 && AppendAt(path, prefix_length, EveryNamePattern) >= 0) {
    int found = FindFirst(path, DirectorySearchMask, &entry, start_directory);
    while (found == FindFound) {
      if ((entry.Attributes & DirectoryAttribute) != 0 && entry.Name[0] != '.') {
        int name_end = AppendAt(path, prefix_length, entry.Name);
        int sub_length = name_end < 0 ? -1 : AppendAt(path, name_end, PathSeparatorText);
        // The subdirectory's own searches must fit behind its prefix too.
        if (sub_length >= 0 &&
            static_cast<size_t>(sub_length) + sizeof ArchivePattern <= PathBufferSize) {
          auto sub = std::make_unique<Listing>();
          sub->Prefix.assign(path, static_cast<size_t>(sub_length));
          sub->Parent = listing;
          if (DirectoryExcluded(path)) {
            sub->Excluded = true;
            sub->State = ListingState::Listed;
          }
          listing->Subdirectories.push_back(std::move(sub));
        }
      }
      found = FindNext(&entry);
    }
    // One line for a directory, however many of its searches fail.
    listing->UnreadableAfterSubdirectories =
        found == FindUnreadable && !listing->UnreadableAfterArchives;
  }

  FindSettle(&entry);
  listing->Record.SearchHandle = entry.SearchHandle;
  entry.SearchHandle = nullptr;
  AnchorAt(nullptr);
}

class ParallelWalk {
 public:
  ParallelWalk(const char* prefix, int jobs)
      : jobs_(jobs),
        window_(ArchivesPerJob * jobs),
        listings_ahead_limit_(ListingsPerJob * jobs + ListingsSpare),
        spin_(static_cast<unsigned>(jobs) < std::thread::hardware_concurrency()),
        wakeups_(new Wakeup[static_cast<size_t>(jobs)]) {
    asleep_.reserve(static_cast<size_t>(jobs));
    root_ = std::make_unique<Listing>();
    root_->Prefix = prefix;
  }

  int Run() {
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs_; ++i) workers.emplace_back([this, i] { Work(i); });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ShowDirectory(root_.get(), lock);
      finished_ = true;
      WakeWorkers(jobs_, lock);
    }
    for (std::thread& worker : workers) worker.join();
    root_.reset();
    return AbortRequested;
  }

 private:
  // What a worker takes on next: a directory to list, or a run of
  // archives of one directory to brand, in walk order.
  struct Task {
    Listing* ToList = nullptr;
    Listing* Directory = nullptr;
    size_t First = 0;
    size_t Count = 0;
    bool Empty() const { return ToList == nullptr && Count == 0; }
  };

  // --- the workers ---

  void Work(int self) {
    BrandWork* work = new BrandWork;
    JournalFailure failure;
    KeepJournalFailuresIn(&failure);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finished_) {
      Task task = NextTask();
      if (task.Empty()) {
        // Counted before the second look, so that whoever makes room
        // after it, without the lock, sees a worker to wake.
        asleep_.push_back(self);
        sleeping_workers_.fetch_add(1);
        task = NextTask();
        if (task.Empty()) {
          // Whoever wakes it takes it off the list, under the lock.
          lock.unlock();
          wakeups_[self].Take();
          lock.lock();
          continue;
        }
        asleep_.pop_back();
        sleeping_workers_.fetch_sub(1);
      }
      if (task.ToList != nullptr) {
        List(task.ToList, lock);
      } else {
        lock.unlock();
        for (size_t i = 0; i < task.Count; ++i) {
          Brand(work, &failure, task.Directory, &task.Directory->Archives[task.First + i]);
        }
        lock.lock();
      }
    }
    lock.unlock();
    KeepJournalFailuresIn(nullptr);
    delete work;
  }

  // The listing the shown line waits for goes first, then enough listing
  // ahead to keep the claims going, then the claims, then more listing.
  Task NextTask() {
    Task task;
    if (stopping_.load()) return task;
    if (waited_listing_ != nullptr && waited_listing_->State == ListingState::Unlisted) {
      task.ToList = waited_listing_;
    } else if (listings_ahead_ < jobs_) {
      task.ToList = PickListing();
    }
    if (task.ToList == nullptr) Claim(&task);
    if (task.Empty()) task.ToList = PickListing();
    return task;
  }

  void List(Listing* listing, std::unique_lock<std::mutex>& lock) {
    listing->State = ListingState::Listing;
    ++listings_ahead_;
    lock.unlock();
    ListDirectory(listing);
    lock.lock();
    listing->State = ListingState::Listed;
    AdvanceClaims();
    // As many workers as there is new work for; waking more would only
    // have them queue for the lock.
    size_t work = listing->Archives.size() / ClaimRun + 1 + listing->Subdirectories.size();
    bool shown_waits = waited_listing_ != nullptr;
    WakeWorkers(static_cast<int>(work > static_cast<size_t>(jobs_) ? jobs_ : work), lock);
    if (shown_waits) shown_wakeup_.Give();
  }

  // Wakes up to count sleeping workers; the wake-ups go out after the lock
  // is given up, so that the woken do not block on it at once. A sleeper
  // counted itself and looked under the lock, so the wake-up finds it
  // asleep or about to be. Each worker sleeps on a wake-up of its own, so
  // that a wake-up wakes one thread and not all that sleep; the last to
  // fall asleep goes first.
  void WakeWorkers(int count, std::unique_lock<std::mutex>& lock) {
    int woken[LargestJobs];
    int taken = 0;
    while (taken < count && !asleep_.empty()) {
      woken[taken++] = asleep_.back();
      asleep_.pop_back();
    }
    if (taken == 0) return;
    sleeping_workers_.fetch_sub(taken);
    lock.unlock();
    for (int i = 0; i < taken; ++i) wakeups_[woken[i]].Give();
    lock.lock();
  }

  void Brand(BrandWork* work, JournalFailure* failure, const Listing* directory,
             ArchiveSlot* slot) {
    char path[PathBufferSize];
    int prefix_length = AppendAt(path, 0, directory->Prefix.c_str());
    AppendAt(path, prefix_length, directory->Names.c_str() + slot->NameAt);
    if (RunSettings.List) slot->Listed = std::make_unique<ListedComment>();
    if (RunReportActive()) slot->Facts = std::make_unique<ArchiveFacts>();
    AnchorAt(&directory->Record);
    slot->Result = StepArchive(work, path, slot->Size, slot->Date, slot->Time, slot->Attributes,
                               slot->Listed.get(), slot->Facts.get(), directory->Area.get());
    AnchorAt(nullptr);
    if (failure->Message != nullptr) {
      slot->Failure = std::make_unique<JournalFailure>(*failure);
      failure->Message = nullptr;
    }
    slot->State.store(SlotState::Done);
    // The showing thread sets what it waits for before it looks, and this
    // looks after the store: one of the two sees the other.
    if (shown_waits_for_.load() == slot) shown_wakeup_.Give();
  }

  // The next directory to list ahead: the first unlisted one in walk
  // order after the claims (a listing in hand hides what lies below it).
  // nullptr when none, or when enough are listed ahead.
  Listing* PickListing() {
    if (listings_ahead_ >= listings_ahead_limit_) return nullptr;
    if (!claims_started_) return root_->State == ListingState::Unlisted ? root_.get() : nullptr;
    scan_.assign(claim_places_.begin(), claim_places_.end());
    int looked = 0;
    while (!scan_.empty() && looked < listings_ahead_limit_ * 4) {
      ClaimPlace& place = scan_.back();
      if (place.NextSubdirectory >= place.Directory->Subdirectories.size()) {
        scan_.pop_back();
        continue;
      }
      Listing* sub = place.Directory->Subdirectories[place.NextSubdirectory++].get();
      ++looked;
      if (sub->State == ListingState::Unlisted) return sub;
      if (sub->State == ListingState::Listed) scan_.push_back({sub, 0});
    }
    return nullptr;
  }

  // Claims the next archives in walk order, a few of one directory, as
  // far as the window has room.
  void Claim(Task* task) {
    if (claim_places_.empty()) return;
    int room = window_ - in_flight_.load();
    if (room <= 0) return;
    Listing* listing = claim_places_.back().Directory;
    size_t left = listing->Archives.size() - listing->ClaimNext;
    size_t count = left < ClaimRun ? left : ClaimRun;
    if (count > static_cast<size_t>(room)) count = static_cast<size_t>(room);
    if (count == 0) return;
    task->Directory = listing;
    task->First = listing->ClaimNext;
    task->Count = count;
    for (size_t i = 0; i < count; ++i) {
      listing->Archives[task->First + i].State.store(SlotState::Claimed);
    }
    listing->ClaimNext += count;
    claimed_ += static_cast<long long>(count);
    in_flight_.fetch_add(static_cast<int>(count));
    AdvanceClaims();
  }

  // Moves the claims on to the next archive in walk order, or to the
  // unlisted directory that comes first; so the claims never rest in a
  // directory whose archives are all claimed.
  void AdvanceClaims() {
    if (!claims_started_) {
      if (root_->State != ListingState::Listed) return;
      claims_started_ = true;
      claim_places_.push_back({root_.get(), 0});
    }
    while (!claim_places_.empty()) {
      Listing* listing = claim_places_.back().Directory;
      if (listing->ClaimNext < listing->Archives.size()) return;
      size_t next = claim_places_.back().NextSubdirectory;
      if (next < listing->Subdirectories.size()) {
        Listing* sub = listing->Subdirectories[next].get();
        if (sub->State != ListingState::Listed) return;
        claim_places_.back().NextSubdirectory = next + 1;
        claim_places_.push_back({sub, 0});
        continue;
      }
      claim_places_.pop_back();
    }
  }

  // --- the showing thread ---

  // Looks at the keyboard, without the lock; a key or a stop signal stops
  // the claims.
  void Poll() {
    if (!KeyWaiting() || stopping_.load()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    AbortRequested = 1;
    stopping_.store(true);
    WakeWorkers(jobs_, lock);
  }

  void PollLocked(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    Poll();
    lock.lock();
  }

  // After a stop the lines end with the last claimed archive's.
  bool StoppedHere() const { return stopping_.load() && shown_.load() == claimed_; }

  // wake_workers: what is waited for is in no worker's hands yet, and
  // every worker may be asleep.
  void WaitForWorkers(std::unique_lock<std::mutex>& lock, bool wake_workers) {
    if (wake_workers) WakeWorkers(jobs_, lock);
    lock.unlock();
    (void)shown_wakeup_.TakeWithin(PollInterval);
    Poll();
    lock.lock();
  }

  // Waits, with the lock, until slot is done; false when a stop came and
  // nothing that is claimed waits to be shown.
  bool WaitForSlot(ArchiveSlot* slot, std::unique_lock<std::mutex>& lock) {
    // A slot in hand is done in a few microseconds, sooner than a sleep
    // and a wake-up: the lock is given up for a short spin first.
    if (spin_ && slot->State.load() == SlotState::Claimed) {
      lock.unlock();
      for (int i = 0; i < SpinsBeforeSleep && slot->State.load() != SlotState::Done; ++i) {
        std::this_thread::yield();
      }
      lock.lock();
    }
    shown_waits_for_.store(slot);
    // The wake-ups that came before the look are dropped: what they told
    // of is seen by the look.
    shown_wakeup_.DropAll();
    while (slot->State.load() != SlotState::Done) {
      if (StoppedHere()) {
        shown_waits_for_.store(nullptr);
        return false;
      }
      WaitForWorkers(lock, slot->State.load() == SlotState::Waiting);
    }
    shown_waits_for_.store(nullptr);
    return true;
  }

  // Shows the lines of listing's directory and of everything below it, in
  // walk order; false when a stop ended the walk. Holds the lock on the
  // way in and out, but not while it shows an archive's lines.
  bool ShowDirectory(Listing* listing, std::unique_lock<std::mutex>& lock) {
    while (listing->State != ListingState::Listed) {
      if (StoppedHere()) return false;
      waited_listing_ = listing;
      WaitForWorkers(lock, listing->State == ListingState::Unlisted);
    }
    waited_listing_ = nullptr;
    ShowAreaStart(listing->Area.get());
    --listings_ahead_;
    AdvanceClaims();
    // Room for one more listing ahead.
    if (sleeping_workers_.load() > 0) WakeWorkers(1, lock);
    lock.unlock();

    int since_poll = 0;
    for (ArchiveSlot& slot : listing->Archives) {
      if (slot.State.load() != SlotState::Done) {
        lock.lock();
        if (!WaitForSlot(&slot, lock)) return false;
        lock.unlock();
      }
      ShowArchive(listing, slot);
      in_flight_.fetch_sub(1);
      // Workers wait for room for a whole run of claims.
      if (++since_poll % static_cast<int>(ClaimRun) == 0 && sleeping_workers_.load() > 0) {
        lock.lock();
        WakeWorkers(1, lock);
        lock.unlock();
      }
      if (since_poll == ArchivesPerPoll) {
        since_poll = 0;
        Poll();
      }
      shown_.fetch_add(1);
    }
    lock.lock();
    PollLocked(lock);
    if (StoppedHere()) return false;
    if (listing->UnreadableAfterArchives) ReportUnreadableDirectory(listing->Prefix.c_str());

    for (std::unique_ptr<Listing>& sub : listing->Subdirectories) {
      if (StoppedHere()) return false;
      if (sub->Excluded) {
        if (RunSettings.Verbose) ShowExcludedDirectory(sub->Prefix.c_str());
      } else {
        if (RunSettings.Verbose) ShowScanning(sub->Prefix.c_str());
        if (!ShowDirectory(sub.get(), lock)) return false;
      }
      // Everything below it is shown and claimed: nothing refers to it.
      // It is freed, and its directory closed, without the lock.
      Listing* done = sub.release();
      lock.unlock();
      delete done;
      Poll();
      lock.lock();
    }
    if (StoppedHere()) return false;
    if (listing->UnreadableAfterSubdirectories) {
      ReportUnreadableDirectory(listing->Prefix.c_str());
    }
    return true;
  }

  void ShowArchive(const Listing* listing, const ArchiveSlot& slot) {
    char path[PathBufferSize];
    int prefix_length = AppendAt(path, 0, listing->Prefix.c_str());
    AppendAt(path, prefix_length, listing->Names.c_str() + slot.NameAt);
    if (slot.Failure != nullptr) ShowJournalFailure(*slot.Failure);
    ShowArchiveStep(slot.Result, path, slot.Size, slot.Listed.get(), slot.Facts.get(),
                    listing->Area.get());
  }

  const int jobs_;
  const int window_;
  const int listings_ahead_limit_;
  // Whether the showing thread spins before it sleeps: only while every
  // worker and it can have a core of their own.
  const bool spin_;

  std::mutex mutex_;
  // Sleeping workers wait on their own; at most one wake-up is given
  // each time one falls asleep.
  std::unique_ptr<Wakeup[]> wakeups_;
  Wakeup shown_wakeup_;  // the showing thread waits here

  // Under the mutex:
  std::unique_ptr<Listing> root_;
  std::vector<ClaimPlace> scan_;  // PickListing's own
  std::vector<int> asleep_;       // workers asleep, the last to fall asleep at the back
  // Listings taken or finished that the shown line has not reached.
  int listings_ahead_ = 0;
  Listing* waited_listing_ = nullptr;  // the showing thread waits for it
  bool claims_started_ = false;
  std::vector<ClaimPlace> claim_places_;
  long long claimed_ = 0;
  bool finished_ = false;

  // Read without it:
  std::atomic<int> in_flight_{0};  // claimed and not yet shown
  std::atomic<long long> shown_{0};
  // Changed under the mutex, read without it too: workers asleep, or about
  // to be, that nobody has woken yet.
  std::atomic<int> sleeping_workers_{0};
  std::atomic<ArchiveSlot*> shown_waits_for_{nullptr};
  std::atomic<bool> stopping_{false};
};

}  // namespace

int WalkInParallel(const char* prefix) {
  char start[PathBufferSize];
  if (AppendAt(start, 0, prefix) < 0) return AbortRequested;
  int jobs = RunSettings.Jobs;
  if (jobs > LargestJobs) jobs = LargestJobs;
  ParallelWalk walk(start, jobs);
  return walk.Run();
}
