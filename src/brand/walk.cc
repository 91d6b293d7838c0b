#include "brand/walk.h"

#include <memory>

#include "brand/dry_run.h"
#include "brand/journal.h"
#include "brand/parallel_walk.h"
#include "brand/walk_order.h"
#include "brand/walk_rules.h"
#include "brand/zip_comment.h"
#include "platform/find.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "state/settings.h"
#include "state/stop.h"

namespace {

// The directories a journal batch may list ahead of the shown line, each
// held open with, at most, its archive search beside: as many as leave
// the walk room for its own directories and archives under the
// descriptors left (left, -1 for no limit).
constexpr long KeptForTheWalk = 32;
int ListingsAheadOfABatch(long left) {
  constexpr long Most = 64;
  if (left < 0) return static_cast<int>(Most);
  long ahead = (left - KeptForTheWalk) / 4;
  if (ahead < 0) ahead = 0;
  return static_cast<int>(ahead < Most ? ahead : Most);
}

// The descriptors a serial walk has: those left as it starts, and the
// listings a batch may hold ahead of the shown line.
struct Descriptors {
  long Left;
  int ListingsAhead;
};

// The archives of the next batch that may stay open from their look to
// their rewrite: what the descriptors left leave once the directories
// held now, the listings the batch may still take ahead (each with its
// search beside) and the walk's own room are counted.
size_t ArchivesKeptOpen(const WalkOrder& order, const Descriptors& room) {
  if (room.Left < 0) return JournalBatchCount;
  long listings_to_come = room.ListingsAhead - order.ListingsAhead();
  if (listings_to_come < 0) listings_to_come = 0;
  long free = room.Left - order.HeldDirectories() - order.OpenSearches() - 2 * listings_to_come -
              KeptForTheWalk;
  if (free <= 0) return 0;
  return static_cast<size_t>(free) < JournalBatchCount ? static_cast<size_t>(free)
                                                       : JournalBatchCount;
}

// A key or a stop signal ends the walk after the entry in hand.
bool StopAsked(WalkOrder* order) {
  if (!KeyWaiting()) return false;
  AbortRequested = 1;
  order->Stop();
  return true;
}

// Brands the archive the shown line waits for, in the walk's work bytes,
// opened in its directory. A journalled run takes a whole journal
// batch at once: the archives that follow in walk order, listing ahead
// the directories they lie in (held open, as many as the walk was given
// room for), until the batch is full or the tree has no more.
void BrandNext(WalkOrder* order, JournalBatch* batch, const Descriptors& room) {
  if (!BrandsInJournalBatches()) {
    ClaimedRun run = order->Claim(1);
    if (run.Count == 0) return;
    batch->Add(run);
  } else {
    batch->KeepOpen(ArchivesKeptOpen(*order, room));
    while (!batch->Full() && batch->Archives() < JournalBatchCount) {
      ClaimedRun run = order->Claim(JournalBatchCount - batch->Archives());
      if (run.Count != 0) {
        batch->Add(run);
        continue;
      }
      Listing* next = order->PieceAhead();
      if (next == nullptr) next = order->ListingAhead();
      if (next == nullptr) break;
      order->StartListing(next);
      ListDirectory(next);
      order->FinishListing(next);
    }
  }
  batch->Finish();
  for (const ClaimedRun& run : batch->TakeRuns()) {
    for (ArchiveSlot* slot : run.Slots) order->FinishArchive(slot);
  }
}

// The steps of the serial walk, with journal failures kept in failure.
int WalkWith(WalkOrder* walk, JournalBatch* batch, const Descriptors& room) {
  WalkOrder& order = *walk;
  for (;;) {
    ShowStep step = order.Next();
    // A directory whose every line is shown is closed at once; the keyboard
    // is looked at after each, as after each archive.
    bool left = false;
    for (auto& done : order.TakeDone()) {
      done.reset();
      order.Freed(1);
      left = true;
    }
    if (left && StopAsked(&order)) step = order.Next();
    switch (step.What) {
      case ShowStep::End:
        return AbortRequested;
      case ShowStep::WaitListing:
        order.StartListing(step.Directory);
        ListDirectory(step.Directory);
        order.FinishListing(step.Directory);
        break;
      case ShowStep::WaitArchive:
        BrandNext(&order, batch, room);
        break;
      case ShowStep::Archive:
        ShowWalkLine(step);
        order.Shown();
        StopAsked(&order);
        break;
      default:
        ShowWalkLine(step);
        order.Shown();
        break;
    }
  }
}

// The walk on the calling thread: the walk order of every walk, each
// directory listed and each archive branded as the shown line reaches it.
// Only the start directory is reached through a link. A directory that is
// there but cannot be listed, wholly or from some entry on, gets its line:
// nothing in it is passed by without a word.
int WalkOnThisThread(const char* prefix) {
  // The window holds the archives claimed ahead of the shown line: one, or
  // a journal batch, whose directories are listed ahead.
  bool batches = BrandsInJournalBatches();
  Descriptors room{-1, 1};
  if (batches) {
    room.Left = DescriptorsLeft();
    room.ListingsAhead = ListingsAheadOfABatch(room.Left);
  }
  WalkOrder order(prefix, batches ? static_cast<int>(JournalBatchCount) : 1, room.ListingsAhead);
  // A journal failure is shown with its archive's line, after the lines of
  // the archives before it in its batch.
  JournalFailure failure;
  // What a dry run predicts holds for this walk only.
  PredictedLinks predicted;
  auto work = std::make_unique<BrandWork>();
  work->Predicted = &predicted;
  JournalBatch batch(work.get(), &failure);
  return WalkWith(&order, &batch, room);
}

}  // namespace

int WalkDirectory(const char* prefix) {
  char start[PathBufferSize];
  if (AppendAt(start, 0, prefix) < 0) return AbortRequested;
  // A key already waiting stops the serial walk after its first entry (or
  // its first journal batch); threads would have more in hand by then.
  if (RunSettings.Jobs > 1 && !KeyWaiting()) {
    int result = WalkInParallel(start);
    if (result != NoWorkerStarted) return result;
  }
  return WalkOnThisThread(start);
}
