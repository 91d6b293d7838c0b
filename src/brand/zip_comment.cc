#include "brand/zip_comment.h"

#include <string.h>

#include <new>
#include <utility>

#include "brand/journal.h"
#include "brand/mark.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "state/comment_text.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

// Search outcomes besides an index into the tail image.
constexpr int NoRecord = -1;
constexpr int SearchReadFailed = -2;

bool IsSignature(const unsigned char* at, const ZipSignature& signature) {
  return at[0] == signature.Bytes[0] && at[1] == signature.Bytes[1] &&
         at[2] == signature.Bytes[2] && at[3] == signature.Bytes[3];
}

int Little16(const unsigned char* at) {
  return static_cast<int>(at[0]) | (static_cast<int>(at[1]) << 8);
}

uint32_t Little32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// The archive being searched and rewritten, in Work's bytes: the open
// File of Size bytes, and the tail image of its last Tail bytes in
// Work->BlockBuffer (index i holds the file byte at Size - Tail + i), read
// so far from index Low up.
struct ArchiveTail {
  BrandWork* Work = nullptr;
  FileHandle File = NoFile;
  int64_t Size = 0;
  int Tail = 0;
  int Low = 0;
  // The open that gave File, whose stamp a rewrite sets; nullptr for a
  // look, which sets none.
  const ArchiveHandle* Opened = nullptr;
};

// Whether the four bytes at file offset are signature: 1 when they are, 0
// when not, SearchReadFailed when the read fails. Bytes the image holds
// are taken from it.
int SignatureAt(const ArchiveTail& archive, int64_t offset, const ZipSignature& signature) {
  int64_t index = offset - (archive.Size - archive.Tail);
  if (index >= archive.Low) {
    return IsSignature(archive.Work->BlockBuffer + index, signature) ? 1 : 0;
  }
  unsigned char bytes[SignatureSize];
  if (ReadAt(archive.File, offset, bytes, SignatureSize) != SignatureSize) {
    return SearchReadFailed;
  }
  return IsSignature(bytes, signature) ? 1 : 0;
}

// The end record rule. The end record is the signature nearest the end of
// the file that lies wholly inside it (EndRecordSize bytes) and names a
// central directory that ends right where it begins, or follows a Zip64
// end locator, or stands right behind a central directory header as many
// bytes back as its directory size says. The last covers an archive with
// bytes before it (appended to another file, or cut from the front): its
// offsets count from elsewhere, and readers find the directory by its
// size, as this does. A signature inside an old comment fails all three
// and is passed over. When any ZIP structure's signature (HoldsZipSignature)
// begins after the record's old comment, the bytes there may be archive
// data that readers take instead: the search finds no record
// (EndRecordNotFound) and nothing is cut. Other bytes after the old
// comment are cut by the rewrite.
//
// Whether the signature at tail image index is the end record by that
// rule: 1 when it is, 0 when not, SearchReadFailed when a needed read fails.
int IsEndRecord(const ArchiveTail& archive, int index) {
  if (index + EndRecordSize > archive.Tail) return 0;
  int64_t record_offset = archive.Size - archive.Tail + index;
  const unsigned char* record = archive.Work->BlockBuffer + index;
  int64_t directory_size = static_cast<int64_t>(Little32(record + DirectorySizeField));
  int64_t directory_end =
      static_cast<int64_t>(Little32(record + DirectoryOffsetField)) + directory_size;
  if (directory_end == record_offset) return 1;
  if (record_offset >= Zip64LocatorSize) {
    int locator = SignatureAt(archive, record_offset - Zip64LocatorSize, Zip64LocatorSignature);
    if (locator != 0) return locator;
  }
  if (directory_size >= CentralHeaderSize && directory_size <= record_offset) {
    return SignatureAt(archive, record_offset - directory_size, CentralHeaderSignature);
  }
  return 0;
}

// Whether any ZIP structure's signature begins in the tail image from
// index from up to the end of the file: a local or central header, an end
// record, a Zip64 end record or locator, a data descriptor.
bool HoldsZipSignature(const ArchiveTail& archive, int from) {
  for (int index = from; index + SignatureSize <= archive.Tail; ++index) {
    for (const ZipSignature& signature : StructureSignatures) {
      if (IsSignature(archive.Work->BlockBuffer + index, signature)) return true;
    }
  }
  return false;
}

// Searches the file's tail backwards in blocks of step bytes for the end
// record and gives its index in the tail image, NoRecord or
// SearchReadFailed. Only whole blocks are read while the image has room
// for them, unless whole_image: then the block that reaches the image's
// start reads just the bytes left. The block that reaches the start of the
// file reads just the bytes below the one above it. head_read says that the
// first block, the whole file, is in the buffer already.
int SearchTail(ArchiveTail* archive, int step, bool head_read, bool whole_image) {
  int64_t file_size = archive->Size;
  int tail = archive->Tail;
  unsigned char* image = archive->Work->BlockBuffer;
  int highest = tail - SignatureSize;
  for (int64_t pass = 1;; ++pass) {
    int64_t place = tail - pass * step;
    if (place <= 0 && !(whole_image && place + step > 0)) return NoRecord;
    int64_t offset = file_size - pass * step;
    bool last = offset <= 0;
    int64_t count = step;
    if (last) {
      place = tail - file_size;
      count = file_size - (pass - 1) * step;
      offset = 0;
    }
    if (place < 0) {
      // The image's start comes before the file's: the bytes left.
      count += place;
      offset -= place;
      place = 0;
      last = true;
    }
    int low = static_cast<int>(place);
    if (!(pass == 1 && head_read)) {
      // A short read means the file changed under the lock's back; the
      // image would hold a gap, so it counts as a failed read.
      if (ReadAt(archive->File, offset, image + low, count) != count) {
        return SearchReadFailed;
      }
    }
    archive->Low = low;
    for (int index = highest; index >= low; --index) {
      if (!IsSignature(image + index, EndRecordSignature)) continue;
      int taken = IsEndRecord(*archive, index);
      if (taken != 0) return taken > 0 ? index : SearchReadFailed;
    }
    if (last) return NoRecord;
    // Windows from here down reach into the block above.
    highest = low - 1;
  }
}

// Puts back what a failed rewrite changed: the replaced bytes that the
// write reached (written, -1 for none), the old length and the last-write
// time. A failure here is past mending and leaves the result as it is.
void UndoRewrite(const ArchiveTail& archive, int64_t record_offset, int64_t written, int kept,
                 bool size_touched) {
  int64_t reached = written - CommentLengthField;
  if (reached > kept) reached = kept;
  if (reached > 0) {
    WriteAt(archive.File, record_offset + CommentLengthField, archive.Work->UndoBuffer, reached);
  }
  if (size_touched || record_offset + written > archive.Size) {
    SetSize(archive.File, archive.Size);
  }
  RestoreArchiveTime(*archive.Opened);
}

// Writes the new record and comment over the one at tail image index, cuts
// the file after it and marks the time; on any failure puts the file back.
BrandResult Rewrite(const ArchiveTail& archive, int index, int length, uint16_t date,
                    uint16_t time) {
  BrandWork* work = archive.Work;
  FileHandle file = archive.File;
  int distance = archive.Tail - index;
  int64_t record_offset = archive.Size - distance;
  int new_size = EndRecordSize + length;
  int kept = (distance < new_size ? distance : new_size) - CommentLengthField;
  unsigned char* record = work->BlockBuffer + index;
  memcpy(work->UndoBuffer, record + CommentLengthField, static_cast<size_t>(kept));

  record[CommentLengthField] = static_cast<unsigned char>(length & 0xFF);
  record[CommentLengthField + 1] = static_cast<unsigned char>(length >> 8);
  memcpy(record + EndRecordSize, CommentOf(work).Text, static_cast<size_t>(length));

  int64_t written = WriteAt(file, record_offset, record, new_size);
  if (written != new_size) {
    UndoRewrite(archive, record_offset, written, kept, false);
    return WriteFailed;
  }
  if (new_size < distance && SetSize(file, record_offset + new_size) != 0) {
    UndoRewrite(archive, record_offset, written, kept, true);
    return WriteFailed;
  }
  // The mark is not examined: an archive left unmarked is only branded
  // again by a later run. Without a mark the time the archive had is put
  // back exactly, finer than the listed words can say; a stripped archive
  // carries none, so that a later run brands it: one whose time carried
  // the mark gets the nearest time that does not.
  if (RunSettings.Strip && UnmarkedTime(time) != time) {
    SetArchiveStamp(*archive.Opened, date, UnmarkedTime(time));
  } else if (RunSettings.NoTimeStamp || RunSettings.Strip) {
    RestoreArchiveTime(*archive.Opened);
  } else {
    SetArchiveStamp(*archive.Opened, date, MarkTime(time));
  }
  return Branded;
}

}  // namespace

namespace {

// Points work at the buffers the run's reach needs; false when the wide
// ones cannot be made.
bool ReachBuffers(BrandWork* work) {
  if (!RunSettings.ReachFull) {
    work->BlockBuffer = work->OwnBlockBuffer;
    work->LookedTail = work->OwnLookedTail;
    return true;
  }
  if (work->Wide == nullptr) {
    work->Wide.reset(new (std::nothrow) unsigned char[WideBufferSize + FullReachSpan]);
    if (work->Wide == nullptr) return false;
  }
  work->BlockBuffer = work->Wide.get();
  work->LookedTail = work->Wide.get() + WideBufferSize;
  return true;
}

}  // namespace

bool CarriesRunComment(const BrandWork* work, const EndRecordPlace& place, int length) {
  const unsigned char* record = work->BlockBuffer + place.Index;
  return place.Tail - place.Index == EndRecordSize + length &&
         Little16(record + CommentLengthField) == length &&
         memcmp(record + EndRecordSize, CommentOf(work).Text, static_cast<size_t>(length)) == 0;
}

bool PassesBySameComment() { return RunSettings.SkipSame || RunSettings.Strip; }

BrandResult FindEndRecord(BrandWork* work, FileHandle file, int64_t file_size, int length,
                          EndRecordPlace* place) {
  work->FoundCommentLength = -1;
  // Out of memory is no matter of the archive.
  if (!ReachBuffers(work)) return ReadFailed;
  int tail = RunSettings.ReachFull ? FullReachSpan : TailRoom - length;
  int step = RunSettings.Bufstep;
  if (step < SmallestBufstep) step = SmallestBufstep;
  if (step > LargestBufstep) step = LargestBufstep;

  ArchiveTail archive{work, file, file_size, tail, tail};
  bool head_read = false;
  if (file_size < SignatureSize) return NotZipArchive;
  if (file_size <= step) {
    // One read of the whole file serves the signature test and the search.
    unsigned char* start = work->BlockBuffer + (tail - file_size);
    int64_t got = ReadAt(file, 0, start, file_size);
    if (got < SignatureSize || !IsSignature(start, LocalHeaderSignature)) {
      return NotZipArchive;
    }
    if (got != file_size) return ReadFailed;
    head_read = true;
  } else {
    unsigned char head[SignatureSize];
    if (ReadAt(file, 0, head, SignatureSize) != SignatureSize ||
        !IsSignature(head, LocalHeaderSignature)) {
      return NotZipArchive;
    }
  }

  int index = SearchTail(&archive, step, head_read, RunSettings.ReachFull != 0);
  if (index == SearchReadFailed) return ReadFailed;
  if (index == NoRecord) return EndRecordNotFound;
  // ZIP structures behind the record's comment: the end record rule at
  // IsEndRecord.
  int comment_end =
      index + EndRecordSize + Little16(work->BlockBuffer + index + CommentLengthField);
  if (HoldsZipSignature(archive, comment_end)) return EndRecordNotFound;
  place->Tail = tail;
  place->Index = index;
  work->FoundCommentLength = Little16(work->BlockBuffer + index + CommentLengthField);
  return Branded;
}

namespace {

// Writes the journal entry of a read-only archive from a read-only look at
// it, before its attribute is lifted, so that the entry holds its mode
// and no stop leaves it writable without one. Branded when the entry
// stands; any other result is the run's result, and the archive is left
// alone.
BrandResult JournalBeforeLift(BrandWork* work, DirectoryHandle directory, const char* path,
                              int length, uint16_t date, uint16_t time, LookedArchive* looked) {
  ArchiveLook look = OpenArchiveToLook(directory, path);
  int64_t file_size = look.Size;
  OwnedFile looked_file(look.File);
  if (!looked_file.IsOpen()) return OpenFailed;
  FileHandle file = looked_file.Get();
  EndRecordPlace place;
  BrandResult result = FindEndRecord(work, file, file_size, length, &place);
  if (result == Branded && PassesBySameComment() && CarriesRunComment(work, place, length)) {
    result = SameComment;
  }
  if (result == Branded && QueryOpenFile(file, &looked->Facts) != 0) result = ReadFailed;
  if (result == Branded) {
    looked->TailLength = place.Tail - place.Index;
    looked->RecordOffset = file_size - looked->TailLength;
    memcpy(work->LookedTail, work->BlockBuffer + place.Index,
           static_cast<size_t>(looked->TailLength));
    looked->Tail = work->LookedTail;
    if (JournalRewrite(path, file, looked->RecordOffset, work->LookedTail, looked->TailLength, date,
                       time, work->Area, work->KeptFailure) != 0) {
      result = WriteFailed;
    }
  }
  // Closed unexamined as it goes: nothing was written.
  return result;
}

// Whether the archive open for the rewrite is still the one its entry
// describes: the same file, length and time, the same end record and tail.
bool StillAsLooked(FileHandle file, const LookedArchive& looked, int64_t record_offset,
                   const unsigned char* tail, int tail_length) {
  FileFacts now;
  if (QueryOpenFile(file, &now) != 0) return false;
  return now.Device == looked.Facts.Device && now.Inode == looked.Facts.Inode &&
         now.Size == looked.Facts.Size && now.WriteSeconds == looked.Facts.WriteSeconds &&
         now.WriteNanoseconds == looked.Facts.WriteNanoseconds &&
         record_offset == looked.RecordOffset && tail_length == looked.TailLength &&
         memcmp(tail, looked.Tail, static_cast<size_t>(tail_length)) == 0;
}

// Brands the archive open in archive (its Work, File and Size); looked is
// the archive's entry written before a lift, or nullptr.
BrandResult BrandOpenArchive(ArchiveTail* archive, const char* path, int length, uint16_t date,
                             uint16_t time, const LookedArchive* looked) {
  BrandWork* work = archive->Work;
  FileHandle file = archive->File;
  EndRecordPlace place;
  BrandResult found = FindEndRecord(work, file, archive->Size, length, &place);
  if (found != Branded) return found;
  archive->Tail = place.Tail;
  archive->Low = place.Index;
  // Nothing to write: no journal entry either.
  if (PassesBySameComment() && CarriesRunComment(work, place, length)) return SameComment;
  int64_t record_offset = archive->Size - (place.Tail - place.Index);
  int tail_length = place.Tail - place.Index;
  // Without the right to set its time the archive would come out with
  // the time of the run: unmarked, or with /T not as it was.
  if (!MaySetTimes(file)) {
    work->RefusedBecause = TimesRefusedReason;
    return OpenFailed;
  }
  if (looked != nullptr) {
    // Changed since its entry was written: another writer is at it.
    if (!StillAsLooked(file, *looked, record_offset, work->BlockBuffer + place.Index,
                       tail_length)) {
      return OpenFailed;
    }
  } else if (JournalActive() &&
             JournalRewrite(path, file, record_offset, work->BlockBuffer + place.Index, tail_length,
                            date, time, work->Area, work->KeptFailure) != 0) {
    // The journal's entry is on stable storage before the archive is
    // touched; an archive whose entry cannot be kept stays as it is.
    return WriteFailed;
  }
  return Rewrite(*archive, place.Index, length, date, time);
}

}  // namespace

BrandResult BrandArchive(const char* path, int64_t size, uint16_t date, uint16_t time,
                         uint8_t attributes) {
  auto work = std::make_unique<BrandWork>();
  return BrandArchiveIn(work.get(), NoDirectory, path, size, date, time, attributes);
}

BrandResult BrandArchiveIn(BrandWork* work, DirectoryHandle directory, const char* path, int64_t,
                           uint16_t date, uint16_t time, uint8_t attributes) {
  // The run's own journal, created in the tree it walks, is no archive;
  // an archive looked at ahead was found to be none other.
  if (work->Looked == nullptr && JournalActive() && IsRunJournal(path)) return OwnJournal;
  int length = CommentOf(work).Length;
  if (length < 0) length = 0;
  if (length > CommentCapacity) length = CommentCapacity;
  work->RefusedBecause = nullptr;

  // Of the attributes only read-only stands in the way of OpenArchive, so
  // an archive without it is left alone.
  bool lift_read_only = RunSettings.IgnoreAttrib != 0 && (attributes & ReadOnlyAttribute) != 0;
  LookedArchive looked;
  bool journalled = false;
  if (work->Looked != nullptr) {
    looked = *work->Looked;
    journalled = true;
  } else if (lift_read_only && JournalActive()) {
    BrandResult entry = JournalBeforeLift(work, directory, path, length, date, time, &looked);
    if (entry != Branded) return entry;
    journalled = true;
  }
  // Not examined: an attribute that stays shows as a failed open.
  if (lift_read_only) SetPathAttributes(directory, path, 0);

  BrandResult result = OpenFailed;
  // An archive kept open since its look is rewritten through that open.
  bool kept = journalled && !lift_read_only && work->Kept != nullptr && work->Kept->IsOpen();
  OwnedArchive reopened;
  if (!kept) reopened = OwnedArchive(OpenArchive(directory, path));
  OwnedArchive& opened = kept ? *work->Kept : reopened;
  if (opened.IsOpen()) {
    int64_t size = opened.Get().Size;
    // Its length now, as an open now would find it.
    FileFacts now;
    if (kept && QueryOpenFile(opened.File(), &now) == 0) size = now.Size;
    ArchiveTail archive{work, opened.File(), size, 0, 0, &opened.Get()};
    result = BrandOpenArchive(&archive, path, length, date, time, journalled ? &looked : nullptr);
    // Not examined: the rewrite has been checked by then. Closed before
    // the attribute is put back.
    (void)opened.Close();
  } else if (opened.Get().LackedResources) {
    // Out of descriptors is no matter of the archive's permissions.
    result = ReadFailed;
  }

  // Not examined: the run goes on whatever the attribute became.
  if (lift_read_only) SetPathAttributes(directory, path, attributes);
  return result;
}

int LongestJournalTail() { return RunSettings.ReachFull ? FullReachSpan : TailRoom; }

bool JournalArchiveAhead(BrandWork* work, JournalAhead* ahead, DirectoryHandle directory,
                         const char* path, uint16_t date, uint16_t time, uint8_t attributes,
                         unsigned char* tail_room, LookedArchive* looked, OwnedArchive* keep) {
  int length = CommentOf(work).Length;
  if (length < 0) length = 0;
  if (length > CommentCapacity) length = CommentCapacity;
  bool lift_read_only = RunSettings.IgnoreAttrib != 0 && (attributes & ReadOnlyAttribute) != 0;
  // Opened as the rewrite opens it, so that what would refuse the rewrite
  // refuses the entry first; a read-only archive only to look at, as its
  // attribute stays until its entry is on stable storage.
  ArchiveHandle opened;
  if (lift_read_only) {
    ArchiveLook look = OpenArchiveToLook(directory, path);
    opened.File = look.File;
    opened.Size = look.Size;
  } else {
    opened = OpenArchive(directory, path);
  }
  OwnedArchive archive(opened);
  if (!archive.IsOpen()) {
    looked->LackedResources = lift_read_only || opened.LackedResources;
    return false;
  }
  FileHandle file = archive.File();
  int64_t file_size = opened.Size;
  EndRecordPlace place;
  if (FindEndRecord(work, file, file_size, length, &place) != Branded) return false;
  if (PassesBySameComment() && CarriesRunComment(work, place, length)) return false;
  if (!lift_read_only && !MaySetTimes(file)) return false;
  // The run's own journal, created in the tree it walks, is no archive.
  if (QueryOpenFile(file, &looked->Facts) != 0 || IsRunJournalFile(looked->Facts)) {
    return false;
  }
  looked->TailLength = place.Tail - place.Index;
  looked->RecordOffset = file_size - looked->TailLength;
  memcpy(tail_room, work->BlockBuffer + place.Index, static_cast<size_t>(looked->TailLength));
  looked->Tail = tail_room;
  if (ahead->Add(path, file, looked->Facts, looked->RecordOffset, tail_room, looked->TailLength,
                 date, time, work->Area) != 0) {
    return false;
  }
  // Otherwise closed unexamined as it goes: nothing was written.
  if (keep != nullptr && !lift_read_only) *keep = std::move(archive);
  return true;
}
