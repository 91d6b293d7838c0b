#include "brand/archive_step.h"

#include <string.h>

#include "brand/areas.h"
#include "brand/dry_run.h"
#include "brand/mark.h"
#include "brand/zip_comment.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "report/progress.h"
#include "report/results.h"
#include "report/run_report.h"
#include "report/strip_list_text.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

constexpr int ProgressStep = 5;

int RunCommentLength(const BrandWork* work) {
  int length = CommentOf(work).Length;
  if (length < 0) length = 0;
  if (length > CommentCapacity) length = CommentCapacity;
  return length;
}

// What the record found at place carries, from the tail image: its old
// comment's bytes as far as the file holds them.
void DescribeRecord(const BrandWork* work, const EndRecordPlace& place, int length,
                    ListedComment* listed) {
  const unsigned char* record = work->BlockBuffer + place.Index;
  int old_length = record[CommentLengthField] | (record[CommentLengthField + 1] << 8);
  listed->Length = old_length;
  int present = place.Tail - place.Index - EndRecordSize;
  if (present > old_length) present = old_length;
  int line = 0;
  for (; line < present && line < ListedLineSize; ++line) {
    unsigned char byte = record[EndRecordSize + line];
    if (byte == '\r' || byte == '\n') break;
    listed->FirstLine[line] = byte == '\0' ? '?' : static_cast<char>(byte);
  }
  listed->FirstLine[line] = '\0';
  if (old_length == 0) {
    listed->Kind = NoCommentKind;
  } else if (length > 0 && CarriesRunComment(work, place, length)) {
    listed->Kind = ThisCommentKind;
  } else {
    listed->Kind = OtherCommentKind;
  }
}

// Looks at the archive as a dry run does (opened for reading only, no
// lock kept) through the writer's own header test and search, for the
// reach a run with this comment has.
BrandResult ListArchive(BrandWork* work, DirectoryHandle directory, const char* path, uint16_t time,
                        ListedComment* listed) {
  *listed = ListedComment{};
  listed->Marked = IsMarked(time);
  ArchiveLook look = OpenArchiveToLook(directory, path);
  // Not examined when closed: nothing was written.
  OwnedFile owned(look.File);
  FileHandle file = look.File;
  int64_t file_size = look.Size;
  if (file == NoFile) return OpenFailed;
  int length = RunCommentLength(work);
  EndRecordPlace place;
  BrandResult result = FindEndRecord(work, file, file_size, length, &place);
  if (result == Branded) DescribeRecord(work, place, length, listed);
  return result;
}

}  // namespace

bool PassedByAsMarked(uint16_t time) {
  if (RunSettings.Reprocess || RunSettings.Strip || RunSettings.List) return false;
  return IsMarked(time);
}

namespace {

BrandResult Step(BrandWork* work, DirectoryHandle directory, const char* path, int64_t size,
                 uint16_t date, uint16_t time, uint8_t attributes, ListedComment* listed) {
  if (RunSettings.List) return ListArchive(work, directory, path, time, listed);
  // A dry run only looks at the archive.
  auto brand = RunSettings.DryRun ? CheckArchiveIn : BrandArchiveIn;
  BrandResult result = brand(work, directory, path, size, date, time, attributes);
  if (RunSettings.Strip && result == Branded) result = Stripped;
  return result;
}

}  // namespace

namespace {

BrandResult StepWithFacts(BrandWork* work, DirectoryHandle directory, const char* path,
                          int64_t size, uint16_t date, uint16_t time, uint8_t attributes,
                          ListedComment* listed, ArchiveFacts* facts) {
  if (work->Area != nullptr && work->Area->Refusal != nullptr) {
    if (facts != nullptr) *facts = ArchiveFacts{};
    return AreaRefused;
  }
  if (facts == nullptr) return Step(work, directory, path, size, date, time, attributes, listed);
  *facts = ArchiveFacts{};
  facts->HaveBefore = QueryPath(path, &facts->Before) == 0;
  BrandResult result = Step(work, directory, path, size, date, time, attributes, listed);
  facts->HaveAfter = QueryPath(path, &facts->After) == 0;
  facts->CommentBefore = work->FoundCommentLength;
  // What the end record carries now: the new comment where one was
  // written; any other result leaves the archive as it was.
  bool written = !RunSettings.DryRun && !RunSettings.List;
  if (written && result == Branded) {
    facts->CommentAfter = RunCommentLength(work);
  } else if (written && result == Stripped) {
    facts->CommentAfter = 0;
  } else {
    facts->CommentAfter = facts->CommentBefore;
  }
  return result;
}

}  // namespace

BrandResult StepArchive(BrandWork* work, DirectoryHandle directory, const char* path, int64_t size,
                        uint16_t date, uint16_t time, uint8_t attributes, ListedComment* listed,
                        ArchiveFacts* facts, const AreaComment* area) {
  // The area holds for this step only: the work bytes outlive the area.
  work->Area = area;
  BrandResult result =
      StepWithFacts(work, directory, path, size, date, time, attributes, listed, facts);
  work->Area = nullptr;
  return result;
}

void ShowArchiveStep(BrandResult result, const char* path, int64_t size,
                     const ListedComment* listed, const ArchiveFacts* facts, AreaComment* area,
                     const char* reason) {
  ShowAreaComment(area);
  if (RunReportActive()) ReportArchiveObject(result, path, facts, listed, area);
  if (RunSettings.List && result == Branded && listed != nullptr) {
    ShowListedLine(*listed, path);
    return;
  }
  ReportResultBecause(result, path, reason);
  if (result != Branded && result != Stripped) return;
  RunCounters.BrandedCount += 1;
  RunCounters.BrandedKilobytes += size / 1024;
  if (!RunSettings.Verbose && RunCounters.BrandedCount % ProgressStep == 0) ShowProgress();
}
