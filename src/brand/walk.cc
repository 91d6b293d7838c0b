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
#include "state/settings.h"
#include "state/stop.h"

namespace {

// A key or a stop signal ends the walk after the entry in hand.
bool StopAsked(WalkOrder* order) {
  if (!KeyWaiting()) return false;
  AbortRequested = 1;
  order->Stop();
  return true;
}

// Brands the archive the shown line waits for, in the walk's work bytes,
// opened in its directory; a journalled run claims a journal batch
// at once and brands it as one.
void BrandNext(WalkOrder* order, BrandWork* work, JournalFailure* failure) {
  ClaimedRun run = order->Claim(BrandsInJournalBatches() ? JournalBatchCount : 1);
  if (run.Count == 0) return;
  BrandRun(work, run, failure);
  for (ArchiveSlot* slot : run.Slots) order->FinishArchive(slot);
}

// The steps of the serial walk, branding in work, with journal failures
// kept in failure.
int WalkWith(WalkOrder* walk, BrandWork* work, JournalFailure* failure) {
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
        BrandNext(&order, work, failure);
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
  // a journal batch.
  WalkOrder order(prefix, BrandsInJournalBatches() ? static_cast<int>(JournalBatchCount) : 1, 1);
  // A journal failure is shown with its archive's line, after the lines of
  // the archives before it in its batch.
  JournalFailure failure;
  KeepJournalFailuresIn(&failure);
  // What a dry run predicts holds for this walk only.
  PredictedLinks predicted;
  auto work = std::make_unique<BrandWork>();
  work->Predicted = &predicted;
  int result = WalkWith(&order, work.get(), &failure);
  KeepJournalFailuresIn(nullptr);
  return result;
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
