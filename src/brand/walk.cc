#include "brand/walk.h"

#include <string.h>

#include <memory>

#include "brand/archive_step.h"
#include "brand/areas.h"
#include "brand/exclusions.h"
#include "brand/parallel_walk.h"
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

// One path shared by every level: each level's prefix is the first
// prefix_length bytes, and a level only writes behind its own prefix.
char WalkPath[PathBufferSize];

// Puts text behind the first at bytes of WalkPath; the new length, or -1
// (WalkPath unchanged past at) when it would not fit.
int AppendAt(int at, const char* text) {
  size_t length = strlen(text);
  if (static_cast<size_t>(at) + length + 1 > sizeof WalkPath) return -1;
  memcpy(WalkPath + at, text, length + 1);
  return at + static_cast<int>(length);
}

void PollKeyboard() {
  if (KeyWaiting()) AbortRequested = 1;
}

void HandleArchive(const FindRecord& entry, int prefix_length, AreaComment* area) {
  if (PassedByAsMarked(entry.LastWriteTime)) return;
  // A path that does not fit is passed by, never touched.
  if (AppendAt(prefix_length, entry.Name) < 0) return;
  if (ArchiveExcluded(WalkPath)) return;
  ListedComment listed;
  ArchiveFacts facts;
  ArchiveFacts* reported = RunReportActive() ? &facts : nullptr;
  BrandResult result =
      StepArchive(&SerialWork, WalkPath, entry.Size, entry.LastWriteDate, entry.LastWriteTime,
                  static_cast<uint8_t>(entry.Attributes & 0xFF), &listed, reported, area);
  ShowArchiveStep(result, WalkPath, entry.Size, &listed, reported, area);
}

// Shows a level's directory as unreadable, once however many of its
// searches fail.
void NoteUnreadable(int found, int prefix_length, bool* reported) {
  if (found != FindUnreadable || *reported) return;
  *reported = true;
  WalkPath[prefix_length] = '\0';
  ReportUnreadableDirectory(WalkPath);
}

// Walks the directory whose prefix is the first prefix_length bytes of
// WalkPath. Only the start directory is reached through a link. A
// directory that is there but cannot be listed, wholly or from some entry
// on, gets its line: nothing in it is passed by without a word. area is
// the area of the directory above (nullptr: the run's comment).
void WalkLevel(int prefix_length, bool start_directory, std::shared_ptr<AreaComment> area) {
  FindRecord entry;
  bool reported = false;
  if (!start_directory && RunSettings.Areas) {
    WalkPath[prefix_length] = '\0';
    area = AreaOfDirectory(WalkPath, area);
    ShowAreaStart(area.get());
  }

  if (!AbortRequested && AppendAt(prefix_length, ArchivePattern) >= 0) {
    int found = FindFirst(WalkPath, ArchiveSearchMask, &entry, start_directory);
    while (found == FindFound) {
      HandleArchive(entry, prefix_length, area.get());
      PollKeyboard();
      if (AbortRequested) break;
      found = FindNext(&entry);
    }
    NoteUnreadable(found, prefix_length, &reported);
  }

  if (!AbortRequested && AppendAt(prefix_length, EveryNamePattern) >= 0) {
    int found = FindFirst(WalkPath, DirectorySearchMask, &entry, start_directory);
    while (found == FindFound) {
      if ((entry.Attributes & DirectoryAttribute) != 0 && entry.Name[0] != '.') {
        int name_end = AppendAt(prefix_length, entry.Name);
        int sub_length = name_end < 0 ? -1 : AppendAt(name_end, PathSeparatorText);
        // The subdirectory's own searches must fit behind its prefix too.
        if (sub_length >= 0 &&
            static_cast<size_t>(sub_length) + sizeof ArchivePattern <= sizeof WalkPath) {
          if (DirectoryExcluded(WalkPath)) {
            if (RunSettings.Verbose) ShowExcludedDirectory(WalkPath);
          } else {
            if (RunSettings.Verbose) ShowScanning(WalkPath);
            WalkLevel(sub_length, false, area);
          }
          // A stop inside the subdirectory ends this level at once.
          if (AbortRequested) break;
        }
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
  if (RunSettings.Jobs > 1 && !KeyWaiting()) return WalkInParallel(prefix);
  int prefix_length = AppendAt(0, prefix);
  if (prefix_length < 0) return AbortRequested;
  WalkLevel(prefix_length, true, nullptr);
  return AbortRequested;
}
