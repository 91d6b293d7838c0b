#include "brand/walk.h"

#include <string.h>

#include "brand/parallel_walk.h"
#include "brand/walk_rules.h"
#include "platform/find.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "state/settings.h"
#include "state/stop.h"

namespace {

// One path shared by every level: each level's prefix is the first
// prefix_length bytes, and a level only writes behind its own prefix.
char WalkPath[PathBufferSize];

void PollKeyboard() {
  if (KeyWaiting()) AbortRequested = 1;
}

void HandleArchive(const FindRecord& entry, int prefix_length) {
  if (!TakesArchive(entry, prefix_length)) return;
  AppendAt(WalkPath, prefix_length, entry.Name);
  ListedArchive archive = ListedFacts(entry);
  BrandResult result = BrandListedArchive(&SerialWork, WalkPath, archive);
  ShowArchiveLines(result, WalkPath, archive.Size);
}

// Shows a level's directory as unreadable, once however many of its
// searches fail.
void NoteUnreadable(int found, int prefix_length, bool* reported) {
  if (found != FindUnreadable || *reported) return;
  *reported = true;
  WalkPath[prefix_length] = '\0';
  ShowUnreadable(WalkPath);
}

// Walks the directory whose prefix is the first prefix_length bytes of
// WalkPath. Only the start directory is reached through a link. A
// directory that is there but cannot be listed, wholly or from some entry
// on, gets its line: nothing in it is passed by without a word.
void WalkLevel(int prefix_length, bool start_directory) {
  FindRecord entry;
  bool reported = false;

  if (!AbortRequested && AppendAt(WalkPath, prefix_length, ArchivePattern) >= 0) {
    int found = FindFirst(WalkPath, ArchiveSearchMask, &entry, start_directory);
    while (found == FindFound) {
      HandleArchive(entry, prefix_length);
      PollKeyboard();
      if (AbortRequested) break;
      found = FindNext(&entry);
    }
    NoteUnreadable(found, prefix_length, &reported);
  }

  if (!AbortRequested && AppendAt(WalkPath, prefix_length, EveryNamePattern) >= 0) {
    int found = FindFirst(WalkPath, DirectorySearchMask, &entry, start_directory);
    while (found == FindFound) {
      int sub_length = EnterAt(WalkPath, prefix_length, entry);
      if (sub_length >= 0) {
        ShowEntering(WalkPath);
        WalkLevel(sub_length, false);
        // A stop inside the subdirectory ends this level at once.
        if (AbortRequested) break;
      }
      found = FindNext(&entry);
      PollKeyboard();
      if (AbortRequested) break;
    }
    NoteUnreadable(found, prefix_length, &reported);
  }

  FindClose(&entry);
  WalkPath[prefix_length] = '\0';
}

}  // namespace

int WalkDirectory(const char* prefix) {
  // A key already waiting stops the serial walk after its first entry;
  // threads would have more in hand by then.
  if (RunSettings.Jobs > 1 && !KeyWaiting()) {
    int result = WalkInParallel(prefix);
    if (result != NoWorkerStarted) return result;
  }
  int prefix_length = AppendAt(WalkPath, 0, prefix);
  if (prefix_length < 0) return AbortRequested;
  WalkLevel(prefix_length, true);
  return AbortRequested;
}
