#include "brand/dry_run.h"

#include <memory>

#include "brand/zip_comment.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "state/comment_text.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

BrandResult CheckOpenArchive(BrandWork* work, DirectoryHandle directory, const char* path,
                             const ArchiveLook& look, FileFacts* facts) {
  FileHandle file = look.File;
  int64_t file_size = look.Size;
  if (QueryOpenFile(file, facts) != 0) return OpenFailed;
  if (ModeIsReadOnly(facts->Mode)) {
    if (!RunSettings.IgnoreAttrib || !MayChangeMode(file)) return OpenFailed;
  } else if (!WritableByUser(directory, path)) {
    return OpenFailed;
  }
  // An open for writing meets these flags, also for root.
  if (FlagsForbidRewrite(file)) return OpenFailed;
  if (LockedElsewhere(look)) return OpenFailed;

  int length = CommentOf(work).Length;
  if (length < 0) length = 0;
  if (length > CommentCapacity) length = CommentCapacity;
  EndRecordPlace place;
  BrandResult found = FindEndRecord(work, file, file_size, length, &place);
  if (found != Branded) return found;
  if (PassesBySameComment() && CarriesRunComment(work, place, length)) return SameComment;

  if (!MaySetTimes(file)) {
    work->RefusedBecause = TimesRefusedReason;
    return OpenFailed;
  }

  // A write that reaches past the file size limit, or that needs more
  // room than the disk has free, fails there.
  int64_t record_offset = file_size - (place.Tail - place.Index);
  int64_t new_end = record_offset + EndRecordSize + length;
  int64_t largest = LargestFileSize();
  if (largest >= 0 && new_end > largest) return WriteFailed;
  if (!RoomToGrow(file, new_end)) return WriteFailed;
  return Branded;
}

}  // namespace

BrandResult CheckArchive(const char* path, int64_t size, uint16_t date, uint16_t time,
                         uint8_t attributes) {
  auto work = std::make_unique<BrandWork>();
  return CheckArchiveIn(work.get(), NoDirectory, path, size, date, time, attributes);
}

BrandResult CheckArchiveIn(BrandWork* work, DirectoryHandle directory, const char* path, int64_t,
                           uint16_t, uint16_t, uint8_t) {
  work->RefusedBecause = nullptr;
  ArchiveLook look = OpenArchiveToLook(directory, path);
  OwnedFile file(look.File);
  if (!file.IsOpen()) return OpenFailed;
  FileFacts facts;
  // Closed unexamined as it goes: nothing was written.
  BrandResult result = CheckOpenArchive(work, directory, path, look, &facts);
  if (result == Branded && facts.LinkCount > 1 && work->Predicted != nullptr) {
    work->Predicted->Files.insert({facts.Device, facts.Inode});
  }
  return result;
}

bool PredictedUnderAnotherName(const PredictedLinks* predicted, const char* path) {
  // A run with /R brands every name again, and one with /T leaves no mark
  // that would pass the next name by; but a strip leaves the next name
  // without a comment, and --skip-same finds it carrying the run's.
  if (predicted == nullptr || predicted->Files.empty()) return false;
  bool passed_by_again = RunSettings.Strip || RunSettings.SkipSame ||
                         !(RunSettings.Reprocess || RunSettings.NoTimeStamp);
  if (!passed_by_again) return false;
  FileFacts facts;
  if (QueryPath(path, &facts) != 0) return false;
  return predicted->Files.count({facts.Device, facts.Inode}) != 0;
}
