#include "brand/parallel_walk.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brand/journal.h"
#include "brand/wakeup.h"
#include "brand/walk_order.h"
#include "brand/walk_rules.h"
#include "brand/zip_comment.h"
#include "platform/find.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "state/settings.h"
#include "state/stop.h"

namespace {

// How often the showing thread looks at the keyboard while it waits, and
// how many archives it shows between two looks otherwise.
constexpr auto PollInterval = std::chrono::milliseconds(10);
constexpr int ArchivesPerPoll = 8;
// The archives of one directory a worker claims at once; in a journalled
// run, the most it claims at once in runs of one directory after another,
// a journal batch of its own.
constexpr size_t ClaimRun = 8;
constexpr size_t JournalClaim = ArchivesPerJournalJob / 2;
// The descriptors one archive takes while it is branded (the archive, and
// a look at it beside), and a listing while it is listed and held.
constexpr int ArchiveDescriptors = 2;
constexpr int ListingDescriptors = 1;

// The archives a worker's journal batch keeps open from their look to
// their rewrite: a whole claim without a limit (descriptors -1), else as
// many as let the claims of every job take up to half the descriptors.
size_t ArchivesKeptOpen(long descriptors, int jobs) {
  if (!BrandsInJournalBatches()) return 0;
  if (descriptors < 0) return JournalClaim;
  long kept = descriptors / 2 / jobs - ArchiveDescriptors;
  if (kept <= 0) return 0;
  return static_cast<size_t>(kept) < JournalClaim ? static_cast<size_t>(kept) : JournalClaim;
}

// The starter that tests put in for the runs after it (nullptr: the
// default). Process-wide: a test reaches the walk only through
// WalkDirectory, and sets it between runs, never during one.
WorkerStarter CurrentStarter = nullptr;

std::thread StartThread(std::function<void()> body, int) { return std::thread(std::move(body)); }

// Workers to wake, chosen under the lock and woken after it is given up,
// so that the woken do not block on it at once.
class WakeList {
 public:
  void Add(Wakeup* wakeup) { wakeups_.push_back(wakeup); }
  void GiveAll() {
    for (Wakeup* wakeup : wakeups_) wakeup->Give();
    wakeups_.clear();
  }

 private:
  std::vector<Wakeup*> wakeups_;
};

class ParallelWalk {
 public:
  ParallelWalk(const char* prefix, int jobs, long descriptors)
      : jobs_(jobs),
        descriptors_(descriptors),
        kept_open_(ArchivesKeptOpen(descriptors, jobs)),
        wakeups_(static_cast<size_t>(jobs)),
        // The shown line is moved on before its lines are written, so up
        // to ArchivesPerPoll archives past it still wait for theirs: the
        // window is that much smaller than the bound of archives in hand.
        order_(prefix,
               (BrandsInJournalBatches() ? ArchivesPerJournalJob : ArchivesPerJob) * jobs -
                   ArchivesPerPoll,
               ListingsPerJob * jobs + ListingsSpare) {
    asleep_.reserve(static_cast<size_t>(jobs));
  }

  // The walk, on as many workers as start; NoWorkerStarted when none.
  int Run() EXCLUDES(mutex_) {
    std::vector<std::thread> workers;
    // Room for every worker before the first starts, so that no thread
    // started is lost to a failed allocation.
    workers.reserve(static_cast<size_t>(jobs_));
    works_.reserve(static_cast<size_t>(jobs_));
    WorkerStarter start = CurrentStarter != nullptr ? CurrentStarter : StartThread;
    for (int i = 0; i < jobs_; ++i) {
      try {
        works_.push_back(std::make_unique<BrandWork>());
        BrandWork* work = works_.back().get();
        workers.push_back(start([this, i, work] { Work(i, work); }, i));
      } catch (const std::exception&) {
        // No thread, memory or process left for it: the walk goes on with
        // the workers it has.
        break;
      }
    }
    if (workers.empty()) return NoWorkerStarted;
    WakeList wake;
    mutex_.Lock();
    ShowDroppingLock(&wake);
    finished_ = true;
    WakeWorkers(jobs_, &wake);
    mutex_.Unlock();
    wake.GiveAll();
    for (std::thread& worker : workers) worker.join();
    return AbortRequested;
  }

 private:
  // What a worker takes on next: a directory to list, or a run of
  // archives of one directory to brand, in walk order.
  struct Task {
    Listing* ToList = nullptr;
    std::vector<ClaimedRun> Runs;
    bool Empty() const { return ToList == nullptr && Runs.empty(); }
  };

  // --- the workers ---

  void Work(int self, BrandWork* work) EXCLUDES(mutex_) {
    JournalFailure failure;
    JournalBatch batch(work, &failure);
    batch.KeepOpen(kept_open_);
    mutex_.Lock();
    while (!finished_) {
      Task task = NextTask();
      if (task.ToList != nullptr) {
        ListDroppingLock(task.ToList);
      } else if (!task.Runs.empty()) {
        BrandDroppingLock(task.Runs, &batch);
      } else {
        SleepDroppingLock(self);
      }
    }
    mutex_.Unlock();
  }

  // The listing the shown line waits for goes first, then enough listing
  // ahead to keep the claims going, then the claims, then more listing.
  Task NextTask() REQUIRES(mutex_) {
    Task task;
    if (order_.Stopping()) return task;
    Listing* waited = order_.WaitedListing();
    if (waited != nullptr && FitsWaited(ListingDescriptors)) {
      Take(&task, waited);
      return task;
    }
    // The next piece of the listing the claims are in, before they run
    // dry; its search is open already.
    Take(&task, order_.PieceAhead());
    if (task.ToList != nullptr) return task;
    // A journalled run lists further ahead, so that its claims, each a
    // journal batch, reach over many directories.
    int listings_first = BrandsInJournalBatches() ? ListingsPerJob * jobs_ : jobs_;
    if (order_.ListingsAhead() < listings_first && FitsAhead(ListingDescriptors)) {
      Take(&task, order_.ListingAhead());
      if (task.ToList != nullptr) return task;
    }
    if (order_.NextClaimIsShownNext() ? FitsWaited(RunDescriptors())
                                      : FitsAhead(RunDescriptors())) {
      // Archives are opened one at a time, however many runs a task holds.
      bool batches = BrandsInJournalBatches();
      size_t most = batches ? JournalClaim : ClaimRun;
      for (size_t taken = 0; taken < most;) {
        ClaimedRun run = order_.Claim(most - taken);
        if (run.Count == 0) break;
        taken += run.Count;
        task.Runs.push_back(std::move(run));
        // Without a journal, a few archives of one directory.
        if (!batches) break;
      }
      if (!task.Runs.empty()) {
        ++runs_in_hand_;
        return task;
      }
    }
    if (FitsAhead(ListingDescriptors)) Take(&task, order_.ListingAhead());
    return task;
  }

  void Take(Task* task, Listing* listing) REQUIRES(mutex_) {
    if (listing == nullptr) return;
    order_.StartListing(listing);
    ++listings_in_hand_;
    task->ToList = listing;
  }

  // The descriptors a run of archives in hand takes: the archive branded
  // and a look beside, and those its journal batch keeps open.
  long RunDescriptors() const { return ArchiveDescriptors + static_cast<long>(kept_open_); }

  // The descriptors held by listings (and the archive searches held open
  // between their pieces) and by archives in hand.
  long DescriptorsHeld() const REQUIRES(mutex_) {
    return (order_.HeldDirectories() + order_.OpenSearches()) * ListingDescriptors +
           runs_in_hand_ * RunDescriptors();
  }

  // Work ahead of the shown line fits when it leaves room for a run.
  bool FitsAhead(long cost) const REQUIRES(mutex_) {
    return descriptors_ < 0 || DescriptorsHeld() + cost + RunDescriptors() <= descriptors_;
  }

  // What the shown line waits for fits once listings ahead that nothing
  // refers to are closed; or, when nothing else is in hand to give its
  // descriptors back, it is taken anyway (the serial walk would be short
  // of them there too).
  bool FitsWaited(long cost) REQUIRES(mutex_) {
    if (descriptors_ < 0) return true;
    while (DescriptorsHeld() + cost > descriptors_) {
      if (!order_.ForgetFarthest()) return listings_in_hand_ == 0 && runs_in_hand_ == 0;
    }
    return true;
  }

  // Lists listing without the lock.
  void ListDroppingLock(Listing* listing) REQUIRES(mutex_) {
    mutex_.Unlock();
    ListDirectory(listing);
    mutex_.Lock();
    order_.FinishListing(listing);
    --listings_in_hand_;
    // As many workers as there is new work for; waking more would only
    // have them queue for the lock.
    size_t work = (listing->ArchivesListed() - listing->ClaimNext) / ClaimRun + 1 +
                  listing->Subdirectories.size();
    WakeList wake;
    WakeWorkers(work > static_cast<size_t>(jobs_) ? jobs_ : static_cast<int>(work), &wake);
    if (shown_waits_for_listing_ == listing) wake.Add(&shown_wakeup_);
    mutex_.Unlock();
    wake.GiveAll();
    mutex_.Lock();
  }

  // Brands the archives of runs without the lock, one after another (in a
  // journalled run, one journal batch), and marks them done together.
  void BrandDroppingLock(const std::vector<ClaimedRun>& runs, JournalBatch* batch)
      REQUIRES(mutex_) {
    mutex_.Unlock();
    for (const ClaimedRun& run : runs) batch->Add(run);
    batch->Finish();
    batch->TakeRuns();
    mutex_.Lock();
    WakeList wake;
    for (const ClaimedRun& run : runs) {
      for (ArchiveSlot* slot : run.Slots) {
        order_.FinishArchive(slot);
        if (shown_waits_for_archive_ == slot) wake.Add(&shown_wakeup_);
      }
    }
    --runs_in_hand_;
    // Its descriptors are free again for work ahead.
    if (descriptors_ >= 0) WakeWorkers(1, &wake);
    mutex_.Unlock();
    wake.GiveAll();
    mutex_.Lock();
  }

  // Sleeps until woken; whoever wakes it takes it off the list, under the
  // lock.
  void SleepDroppingLock(int self) REQUIRES(mutex_) {
    asleep_.push_back(self);
    mutex_.Unlock();
    wakeups_[static_cast<size_t>(self)].Take();
    mutex_.Lock();
  }

  // Chooses up to count sleeping workers to wake, the last to fall asleep
  // first.
  void WakeWorkers(int count, WakeList* wake) REQUIRES(mutex_) {
    for (int taken = 0; taken < count && !asleep_.empty(); ++taken) {
      wake->Add(&wakeups_[static_cast<size_t>(asleep_.back())]);
      asleep_.pop_back();
    }
  }

  // --- the showing thread ---

  // Looks at the keyboard; a key or a stop signal stops the claims.
  void Poll() EXCLUDES(mutex_) {
    if (!KeyWaiting()) return;
    WakeList wake;
    {
      MutexLock hold(&mutex_);
      if (order_.Stopping()) return;
      AbortRequested = 1;
      order_.Stop();
      WakeWorkers(jobs_, &wake);
    }
    wake.GiveAll();
  }

  // Shows every line of the walk in walk order, a few at a time without
  // the lock, until the end or a stop; the workers chosen last in wake are
  // woken by the caller.
  void ShowDroppingLock(WakeList* wake) REQUIRES(mutex_) {
    std::vector<ShowStep> lines;
    for (;;) {
      ShowStep step = order_.Next();
      if (step.What == ShowStep::End) return;
      if (step.What == ShowStep::WaitListing || step.What == ShowStep::WaitArchive) {
        WaitDroppingLock(step, wake);
        continue;
      }
      int ahead_before = order_.ListingsAhead();
      int archives = 0;
      while (archives < ArchivesPerPoll && step.What != ShowStep::End &&
             step.What != ShowStep::WaitListing && step.What != ShowStep::WaitArchive) {
        lines.push_back(step);
        if (step.What == ShowStep::Archive) ++archives;
        order_.Shown();
        step = order_.Next();
      }
      // Room in the window, and perhaps for a listing ahead.
      if (archives > 0 || order_.ListingsAhead() < ahead_before) WakeWorkers(1, wake);
      std::vector<std::unique_ptr<Listing>> done = order_.TakeDone();
      mutex_.Unlock();
      wake->GiveAll();
      for (const ShowStep& line : lines) ShowWalkLine(line);
      lines.clear();
      // Freed, and their directories closed, without the lock.
      int freed = static_cast<int>(done.size());
      done.clear();
      Poll();
      mutex_.Lock();
      if (freed > 0) {
        order_.Freed(freed);
        if (descriptors_ >= 0) WakeWorkers(1, wake);
      }
    }
  }

  // Waits for what step waits for, or a while, then looks at the keyboard.
  void WaitDroppingLock(const ShowStep& step, WakeList* wake) REQUIRES(mutex_) {
    bool in_no_hands = step.What == ShowStep::WaitListing ? order_.WaitedListing() != nullptr
                                                          : step.Slot->State == SlotState::Waiting;
    // Every worker may be asleep with the work in reach now.
    if (in_no_hands) WakeWorkers(jobs_, wake);
    // The wake-ups that came before the look are dropped: what they told
    // of is seen by the look.
    shown_wakeup_.DropAll();
    shown_waits_for_listing_ = step.What == ShowStep::WaitListing ? step.Directory : nullptr;
    shown_waits_for_archive_ = step.What == ShowStep::WaitArchive ? step.Slot : nullptr;
    mutex_.Unlock();
    wake->GiveAll();
    (void)shown_wakeup_.TakeWithin(PollInterval);
    Poll();
    mutex_.Lock();
    shown_waits_for_listing_ = nullptr;
    shown_waits_for_archive_ = nullptr;
  }

  const int jobs_;
  // The descriptors the walk may hold open at once; -1 for no limit.
  const long descriptors_;
  // The archives each worker's journal batch may keep open.
  const size_t kept_open_;
  // Each worker's work bytes, made before it starts.
  std::vector<std::unique_ptr<BrandWork>> works_;
  // Each worker sleeps on its own wake-up, the showing thread on one too.
  std::vector<Wakeup> wakeups_;
  Wakeup shown_wakeup_;

  Mutex mutex_;
  WalkOrder order_ GUARDED_BY(mutex_);
  std::vector<int> asleep_ GUARDED_BY(mutex_);  // the last to fall asleep at the back
  int listings_in_hand_ GUARDED_BY(mutex_) = 0;
  int runs_in_hand_ GUARDED_BY(mutex_) = 0;
  const Listing* shown_waits_for_listing_ GUARDED_BY(mutex_) = nullptr;
  const ArchiveSlot* shown_waits_for_archive_ GUARDED_BY(mutex_) = nullptr;
  bool finished_ GUARDED_BY(mutex_) = false;
};

}  // namespace

void StartWorkersWith(WorkerStarter starter) { CurrentStarter = starter; }

int WalkInParallel(const char* prefix) {
  char start[PathBufferSize];
  if (AppendAt(start, 0, prefix) < 0) return AbortRequested;
  int jobs = RunSettings.Jobs;
  if (jobs > LargestJobs) jobs = LargestJobs;
  long descriptors = DescriptorsLeft();
  // A limit that the walk cannot reach (the deepest tree a path can name,
  // besides all the work ahead; each listing with its search held open
  // between pieces) sets no bound.
  long most_held = 2 * (PathBufferSize / 2 + (ListingsPerJob + 1) * jobs + ListingsSpare) +
                   (ArchiveDescriptors + static_cast<long>(ArchivesKeptOpen(-1, 1))) * jobs;
  if (descriptors > most_held) descriptors = -1;
  // The archives the workers keep open, before the workers start.
  long kept = static_cast<long>(ArchivesKeptOpen(descriptors, jobs));
  if (kept > 0) {
    long held = descriptors < 0 ? (ArchiveDescriptors + kept) * jobs : descriptors;
    ReserveDescriptors(held + 2 * (ListingsPerJob * jobs + ListingsSpare) + 64);
  }
  ParallelWalk walk(start, jobs, descriptors);
  return walk.Run();
}
