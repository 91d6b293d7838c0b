#include "brand/walk_rules.h"

#include <string.h>

#include <string>

#include "brand/dry_run.h"
#include "brand/journal.h"
#include "brand/mark.h"
#include "brand/walk_order.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "report/progress.h"
#include "report/results.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

constexpr int ProgressStep = 5;

}  // namespace

int AppendAt(char* path, int at, const char* text) {
  size_t length = strlen(text);
  if (static_cast<size_t>(at) + length + 1 > static_cast<size_t>(PathBufferSize)) return -1;
  memcpy(path + at, text, length + 1);
  return at + static_cast<int>(length);
}

ListedArchive ListedFacts(const FindRecord& entry) {
  ListedArchive archive;
  archive.Size = entry.Size;
  archive.Date = entry.LastWriteDate;
  archive.Time = entry.LastWriteTime;
  archive.Attributes = static_cast<uint8_t>(entry.Attributes & 0xFF);
  return archive;
}

bool TakesArchive(const FindRecord& entry, int prefix_length) {
  if (!RunSettings.Reprocess && IsMarked(entry.LastWriteTime)) return false;
  return static_cast<size_t>(prefix_length) + strlen(entry.Name) + 1 <=
         static_cast<size_t>(PathBufferSize);
}

int EnterAt(char* path, int prefix_length, const FindRecord& entry) {
  if ((entry.Attributes & DirectoryAttribute) == 0 || entry.Name[0] == '.') return -1;
  int name_end = AppendAt(path, prefix_length, entry.Name);
  int sub_length = name_end < 0 ? -1 : AppendAt(path, name_end, PathSeparatorText);
  // The subdirectory's own searches must fit behind its prefix too.
  if (sub_length < 0 || static_cast<size_t>(sub_length) + sizeof ArchivePattern >
                            static_cast<size_t>(PathBufferSize)) {
    path[prefix_length] = '\0';
    return -1;
  }
  return sub_length;
}

BrandResult BrandListedArchive(BrandWork* work, const char* path, const ListedArchive& archive) {
  auto brand = RunSettings.DryRun ? CheckArchiveIn : BrandArchiveIn;
  return brand(work, path, archive.Size, archive.Date, archive.Time, archive.Attributes);
}

void ShowArchiveLines(BrandResult result, const char* path, int64_t size) {
  ReportResult(result, path);
  if (result != Branded) return;
  RunCounters.BrandedCount += 1;
  RunCounters.BrandedKilobytes += size / 1024;
  if (!RunSettings.Verbose && RunCounters.BrandedCount % ProgressStep == 0) ShowProgress();
}

void ShowEntering(const char* prefix) {
  if (RunSettings.Verbose) ShowScanning(prefix);
}

void ShowUnreadable(const char* prefix) { ReportUnreadableDirectory(prefix); }

void ListDirectory(Listing* listing) {
  AnchorAt(listing->Parent != nullptr ? &listing->Parent->Record : nullptr);
  bool start_directory = listing->Parent == nullptr;
  char path[PathBufferSize];
  int prefix_length = AppendAt(path, 0, listing->Prefix.c_str());
  FindRecord entry;

  if (prefix_length >= 0 && AppendAt(path, prefix_length, ArchivePattern) >= 0) {
    int found = FindFirst(path, ArchiveSearchMask, &entry, start_directory);
    while (found == FindFound) {
      if (TakesArchive(entry, prefix_length)) listing->AddArchive(entry.Name, ListedFacts(entry));
      found = FindNext(&entry);
    }
    listing->UnreadableAfterArchives = found == FindUnreadable;
  }

  if (prefix_length >= 0 && AppendAt(path, prefix_length, EveryNamePattern) >= 0) {
    int found = FindFirst(path, DirectorySearchMask, &entry, start_directory);
    while (found == FindFound) {
      int sub_length = EnterAt(path, prefix_length, entry);
      if (sub_length >= 0)
        listing->AddSubdirectory(std::string(path, static_cast<size_t>(sub_length)));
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

void ArchivePath(const Listing& listing, const ArchiveSlot& slot, char* path) {
  int prefix_length = AppendAt(path, 0, listing.Prefix.c_str());
  AppendAt(path, prefix_length, listing.NameOf(slot));
}

void ShowWalkLine(const ShowStep& line) {
  switch (line.What) {
    case ShowStep::Archive: {
      char path[PathBufferSize];
      ArchivePath(*line.Directory, *line.Slot, path);
      if (line.Slot->Failure != nullptr) ShowJournalFailure(*line.Slot->Failure);
      ShowArchiveLines(line.Slot->Result, path, line.Slot->Facts.Size);
      break;
    }
    case ShowStep::Entering:
      ShowEntering(line.Directory->Prefix.c_str());
      break;
    case ShowStep::Unreadable:
      ShowUnreadable(line.Directory->Prefix.c_str());
      break;
    default:
      break;
  }
}
