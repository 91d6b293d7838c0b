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

// How often the calling thread looks at the keyboard, and how many
// archives the thread that shows lines shows between two takes of the lock.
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
  bool Empty() const { return wakeups_.empty(); }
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
        // The shown line is moved on before its lines are written, so up
        // to ArchivesPerPoll archives past it still wait for theirs: the
        // window is that much smaller than the bound of archives in hand.
        window_((BrandsInJournalBatches() ? ArchivesPerJournalJob : ArchivesPerJob) * jobs -
                ArchivesPerPoll),
        listings_ahead_(ListingsPerJob * jobs + ListingsSpare),
        wakeups_(static_cast<size_t>(jobs)),
        order_(prefix, window_, listings_ahead_) {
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
    while (!finished_) {
      // A look at the keyboard when no worker shows lines (and so looks),
      // then what a stop leaves to show, or the work the shown line waits
      // for when nobody has it in hand.
      ShowDroppingLock(false, &wake);
      if (finished_) break;
      mutex_.Unlock();
      wake.GiveAll();
      (void)shown_wakeup_.TakeWithin(PollInterval);
      mutex_.Lock();
    }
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
    // Kept from task to task, so that waking others allocates nothing.
    WakeList wake;
    mutex_.Lock();
    while (!finished_) {
      Task task = NextTask();
      // Archives left to claim for a worker asleep: it is woken as this
      // one sets out, and wakes the next in turn, so that as many work as
      // there are tasks.
      if (!task.Empty() && order_.CanClaim()) WakeWorkers(1, &wake);
      if (task.ToList != nullptr) {
        ListDroppingLock(task.ToList, &wake);
      } else if (!task.Runs.empty()) {
        BrandDroppingLock(task.Runs, &batch, &wake);
      } else {
        SleepDroppingLock(self);
      }
    }
    mutex_.Unlock();
  }

  // What the shown line waits for goes first (its listing, or the claim
  // of its archive), then enough listing ahead to keep the claims going,
  // then the claims, then more listing.
  Task NextTask() REQUIRES(mutex_) {
    Task task;
    if (order_.Stopping()) return task;
    Listing* waited = order_.WaitedListing();
    if (waited != nullptr && FitsWaited(ListingDescriptors)) {
      Take(&task, waited);
      return task;
    }
    if (order_.NextClaimIsShownNext() && order_.CanClaim() && FitsWaited(RunDescriptors())) {
      ClaimRuns(&task);
      if (!task.Runs.empty()) ++runs_in_hand_;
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
    if (!order_.NextClaimIsShownNext() && FitsAhead(RunDescriptors())) {
      ClaimRuns(&task);
      if (!task.Runs.empty()) {
        ++runs_in_hand_;
        return task;
      }
    }
    if (FitsAhead(ListingDescriptors)) Take(&task, order_.ListingAhead());
    return task;
  }

  // Claims the next archives into task: a few of one directory, or in a
  // journalled run one journal batch over as many directories as it
  // reaches (archives are opened one at a time, however many runs a task
  // holds).
  void ClaimRuns(Task* task) REQUIRES(mutex_) {
    bool batches = BrandsInJournalBatches();
    size_t most = batches ? JournalClaim : ClaimRun;
    for (size_t taken = 0; taken < most;) {
      ClaimedRun run = order_.Claim(most - taken);
      if (run.Count == 0) break;
      taken += run.Count;
      task->Runs.push_back(std::move(run));
      if (!batches) break;
    }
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
  void ListDroppingLock(Listing* listing, WakeList* wake) REQUIRES(mutex_) {
    mutex_.Unlock();
    wake->GiveAll();
    ListDirectory(listing);
    mutex_.Lock();
    order_.FinishListing(listing);
    --listings_in_hand_;
    // As many workers as there are new tasks (runs to claim, directories
    // to list); waking more would only have them queue for the lock and
    // find nothing.
    size_t left = listing->ArchivesListed() - listing->ClaimNext;
    size_t work = (left + ClaimRun - 1) / ClaimRun + listing->Subdirectories.size();
    WakeWorkers(work > static_cast<size_t>(jobs_) ? jobs_ : static_cast<int>(work), wake);
    ShowDroppingLock(true, wake);
    GiveDroppingLock(wake);
  }

  // Brands the archives of runs without the lock, one after another (in a
  // journalled run, one journal batch), and marks them done together.
  void BrandDroppingLock(const std::vector<ClaimedRun>& runs, JournalBatch* batch, WakeList* wake)
      REQUIRES(mutex_) {
    mutex_.Unlock();
    wake->GiveAll();
    for (const ClaimedRun& run : runs) batch->Add(run);
    batch->Finish();
    batch->TakeRuns();
    mutex_.Lock();
    for (const ClaimedRun& run : runs) {
      for (ArchiveSlot* slot : run.Slots) order_.FinishArchive(slot);
    }
    --runs_in_hand_;
    // Its descriptors are free again for work ahead.
    if (descriptors_ >= 0) WakeWorkers(1, wake);
    // The lines its archives let through, shown by this worker itself.
    ShowDroppingLock(true, wake);
    GiveDroppingLock(wake);
  }

  // Wakes the workers chosen in wake, without the lock; the lock is kept
  // when there are none.
  void GiveDroppingLock(WakeList* wake) REQUIRES(mutex_) {
    if (wake->Empty()) return;
    mutex_.Unlock();
    wake->GiveAll();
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

  // --- showing the lines ---

  // Looks at the keyboard without the lock; a key or a stop signal stops
  // the claims.
  void PollDroppingLock(WakeList* wake) REQUIRES(mutex_) {
    mutex_.Unlock();
    wake->GiveAll();
    bool key = KeyWaiting();
    mutex_.Lock();
    if (!key || order_.Stopping()) return;
    AbortRequested = 1;
    order_.Stop();
    WakeWorkers(jobs_, wake);
  }

  // Shows the lines of the walk that are ready, in walk order, a few at a
  // time without the lock, and looks at the keyboard between them, until
  // the shown line waits or ends. One thread at a time shows and looks:
  // whoever finds another at it leaves the lines to it, which looks again
  // before it gives up. The worker whose archives or listing let the line
  // through shows it itself, so no thread is woken to show; the calling
  // thread looks first, and shows what a stop leaves. At the end every
  // thread is woken to leave. The workers chosen in wake are woken by the
  // caller.
  void ShowDroppingLock(bool on_worker, WakeList* wake) REQUIRES(mutex_) {
    if (showing_ || finished_) return;
    showing_ = true;
    bool look = !on_worker;
    for (;;) {
      if (look) PollDroppingLock(wake);
      look = true;
      bool window_full = order_.Claimed() - order_.ShownArchives() >= window_;
      bool ahead_full = order_.ListingsAhead() >= listings_ahead_;
      ShowStep step = order_.Next();
      if (step.What == ShowStep::End) {
        finished_ = true;
        WakeWorkers(jobs_, wake);
        wake->Add(&shown_wakeup_);
        break;
      }
      if (step.What == ShowStep::WaitListing || step.What == ShowStep::WaitArchive) {
        bool in_no_hands = step.What == ShowStep::WaitListing
                               ? order_.WaitedListing() != nullptr
                               : step.Slot->State == SlotState::Waiting;
        // A worker goes on to its next task and takes it itself; the
        // calling thread wakes the workers, which may all be asleep.
        if (in_no_hands && !on_worker) WakeWorkers(jobs_, wake);
        break;
      }
      int archives = 0;
      while (archives < ArchivesPerPoll && step.What != ShowStep::End &&
             step.What != ShowStep::WaitListing && step.What != ShowStep::WaitArchive) {
        lines_.push_back(step);
        if (step.What == ShowStep::Archive) ++archives;
        order_.Shown();
        step = order_.Next();
      }
      // Room in the window, or for a listing ahead, for a worker that found
      // none when it looked.
      if ((window_full && archives > 0) ||
          (ahead_full && order_.ListingsAhead() < listings_ahead_)) {
        WakeWorkers(1, wake);
      }
      std::vector<std::unique_ptr<Listing>> done = order_.TakeDone();
      mutex_.Unlock();
      wake->GiveAll();
      for (const ShowStep& line : lines_) ShowWalkLine(line);
      lines_.clear();
      // Freed, and their directories closed, without the lock.
      int freed = static_cast<int>(done.size());
      done.clear();
      mutex_.Lock();
      if (freed > 0) {
        order_.Freed(freed);
        if (descriptors_ >= 0) WakeWorkers(1, wake);
      }
    }
    showing_ = false;
  }

  const int jobs_;
  // The descriptors the walk may hold open at once; -1 for no limit.
  const long descriptors_;
  // The archives each worker's journal batch may keep open.
  const size_t kept_open_;
  // The bounds of archives in hand and listings ahead.
  const int window_;
  const int listings_ahead_;
  // Each worker's work bytes, made before it starts.
  std::vector<std::unique_ptr<BrandWork>> works_;
  // Each worker sleeps on its own wake-up, the calling thread on one too
  // (woken at the end).
  std::vector<Wakeup> wakeups_;
  Wakeup shown_wakeup_;
  // The lines taken to show, written without the lock: the showing
  // thread's own (the one that set showing_).
  std::vector<ShowStep> lines_;

  Mutex mutex_;
  WalkOrder order_ GUARDED_BY(mutex_);
  std::vector<int> asleep_ GUARDED_BY(mutex_);  // the last to fall asleep at the back
  int listings_in_hand_ GUARDED_BY(mutex_) = 0;
  int runs_in_hand_ GUARDED_BY(mutex_) = 0;
  // A thread shows lines now.
  bool showing_ GUARDED_BY(mutex_) = false;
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
