#include "brand/walk.h"

#include "brand/dry_run.h"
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

// Brands the archive the shown line waits for, in the serial work bytes,
// opened through its directory.
void BrandNext(WalkOrder* order) {
  ClaimedRun run = order->Claim(1);
  if (run.Count == 0) return;
  ArchiveSlot* slot = run.Slots[0];
  BrandSlot(&SerialWork, *run.Directory, slot);
  order->FinishArchive(slot);
}

// The walk on the calling thread: the walk order of every walk, each
// directory listed and each archive branded as the shown line reaches it.
// Only the start directory is reached through a link. A directory that is
// there but cannot be listed, wholly or from some entry on, gets its line:
// nothing in it is passed by without a word.
int WalkOnThisThread(const char* prefix) {
  WalkOrder order(prefix, 1, 1);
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
        BrandNext(&order);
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

}  // namespace

int WalkDirectory(const char* prefix) {
  char start[PathBufferSize];
  if (AppendAt(start, 0, prefix) < 0) return AbortRequested;
  // A key already waiting stops the serial walk after its first entry;
  // threads would have more in hand by then.
  if (RunSettings.Jobs > 1 && !KeyWaiting()) {
    int result = WalkInParallel(start);
    if (result != NoWorkerStarted) return result;
  }
  // What a dry run predicts holds for this walk only.
  ForgetPredictions();
  return WalkOnThisThread(start);
}
