#include "brand/dry_run.h"

#include "brand/zip_comment.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "state/comment_text.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

BrandResult CheckOpenArchive(BrandWork* work, const char* path, FileHandle file, int64_t file_size) {
  FileFacts facts;
  if (QueryOpenFile(file, &facts) != 0) return OpenFailed;
  if (ModeIsReadOnly(facts.Mode)) {
    if (!RunSettings.IgnoreAttrib || !MayChangeMode(file)) return OpenFailed;
  } else if (!WritableByUser(path)) {
    return OpenFailed;
  }
  if (LockedElsewhere(file)) return OpenFailed;

  int length = CommentOf(work).Length;
  if (length < 0) length = 0;
  if (length > CommentCapacity) length = CommentCapacity;
  EndRecordPlace place;
  BrandResult found = FindEndRecord(work, file, file_size, length, &place);
  if (found != Branded) return found;
  if (PassesBySameComment() && CarriesRunComment(work, place, length)) return SameComment;

  // A write that reaches past the file size limit fails there.
  int64_t record_offset = file_size - (place.Tail - place.Index);
  int64_t largest = LargestFileSize();
  if (largest >= 0 && record_offset + EndRecordSize + length > largest) return WriteFailed;
  return Branded;
}

}  // namespace

BrandResult CheckArchive(const char* path, int64_t size, uint16_t date, uint16_t time,
                         uint8_t attributes) {
  return CheckArchiveIn(&SerialWork, path, size, date, time, attributes);
}

BrandResult CheckArchiveIn(BrandWork* work, const char* path, int64_t, uint16_t, uint16_t,
                           uint8_t) {
  int64_t file_size = 0;
  FileHandle file = OpenForLooking(path, &file_size);
  if (file == NoFile) return OpenFailed;
  BrandResult result = CheckOpenArchive(work, path, file, file_size);
  // Not examined: nothing was written.
  CloseFile(file);
  return result;
}
