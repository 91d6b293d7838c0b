#include "brand/undo.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "brand/journal_format.h"
#include "brand/zip_comment.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "report/presentation.h"
#include "report/undo_lines.h"
#include "state/comment_text.h"
#include "state/stop.h"
#include "state/zip_format.h"

namespace {

// The longest tail a run keeps (with --reach full), and the longest
// record and comment it writes.
constexpr int LongestTail = LongestTailImage;
constexpr int LongestNewTail = EndRecordSize + CommentCapacity;

struct Text {
  const unsigned char* Bytes = nullptr;
  uint32_t Length = 0;
};

struct Entry {
  Text WalkPath;
  Text AbsolutePath;
  FileFacts Facts;
  int64_t RecordOffset = 0;
  Text Tail;
  // The last-write time the run's rewrite leaves (from version 2 on).
  bool HasLeftTime = false;
  int64_t LeftSeconds = 0;
  uint32_t LeftNanoseconds = 0;
  // A record that fails its checksum or does not hold an entry's fields:
  // its number among the entries (from 1) and its offset in the journal.
  bool Damaged = false;
  uint32_t Number = 0;
  int64_t Offset = 0;
  // The comment the run wrote into it: the header's, or that of the
  // "AREA" record before it.
  Text Comment;
};

// Reads a record body's fields in order; a field past the body's end
// marks it as bad.
struct BodyReader {
  const unsigned char* at;
  const unsigned char* end;
  bool bad = false;

  const unsigned char* Take(uint64_t count) {
    if (bad || count > static_cast<uint64_t>(end - at)) {
      bad = true;
      return nullptr;
    }
    const unsigned char* taken = at;
    at += count;
    return taken;
  }
  uint32_t Number32() {
    const unsigned char* field = Take(4);
    return field ? GetLittle32(field) : 0;
  }
  uint64_t Number64() {
    const unsigned char* field = Take(8);
    return field ? GetLittle64(field) : 0;
  }
  Text TextField() {
    Text text;
    text.Length = Number32();
    text.Bytes = Take(text.Length);
    return text;
  }
};

// The longest entry body a run writes.
constexpr uint64_t LongestEntryBody = 2 * (4 + PathBufferSize) + 8 * 7 + 4 * 3 + 4 + LongestTail;

// One undo of one journal: its bytes, what they say, and the buffers its
// archives are compared and put back in. UndoJournal owns one for the call,
// so nothing of one journal reaches the undo of the next.
struct UndoRun {
  std::string JournalBytes;
  std::vector<Entry> Entries;
  uint32_t Version = 0;
  int64_t RunSeconds = 0;
  Text RunDate;
  Text RunComment;
  // What the journal's end says: a closing record, a torn last entry, or
  // the offset from which nothing could be read (-1: none).
  bool Finished = false;
  bool TornEnd = false;
  int64_t UnreadableFrom = -1;

  unsigned char NewTail[LongestNewTail];
  unsigned char FileTail[LongestTail + LongestNewTail];
  char PathBuffer[PathBufferSize];
  char WalkPathBuffer[PathBufferSize];
};

// Reads the whole of the open file, then closes it.
bool ReadWholeFile(FileHandle handle, std::string* bytes) {
  OwnedFile file(handle);
  char block[65536];
  bool good = true;
  for (int64_t offset = 0;;) {
    int64_t got = ReadAt(file.Get(), offset, block, sizeof block);
    if (got < 0) good = false;
    if (got <= 0) break;
    bytes->append(block, static_cast<size_t>(got));
    offset += got;
  }
  return good;
}

bool CopyText(const Text& text, char* out, int size) {
  if (text.Length + 1 > static_cast<uint32_t>(size) ||
      memchr(text.Bytes, '\0', text.Length) != nullptr) {
    return false;
  }
  memcpy(out, text.Bytes, text.Length);
  out[text.Length] = '\0';
  return true;
}

bool IsTag(const unsigned char* at, const char* tag) { return memcmp(at, tag, RecordTagSize) == 0; }

// Whether a whole record whose checksum holds begins at at; its body's
// length in *body_length.
bool SoundAt(const unsigned char* at, const unsigned char* end, uint64_t* body_length) {
  if (end - at < RecordFrameSize) return false;
  *body_length = GetLittle32(at + RecordTagSize);
  if (*body_length > static_cast<uint64_t>(end - at - RecordFrameSize)) return false;
  size_t checked = RecordTagSize + 4 + *body_length;
  return Crc32(at, checked) == GetLittle32(at + checked);
}

// Whether the count bytes at at may begin a record of the run that was
// cut short: the start of a known tag, and a length a run writes.
bool CutShort(const unsigned char* at, int64_t count) {
  size_t tag_bytes = count < RecordTagSize ? static_cast<size_t>(count) : RecordTagSize;
  bool file = memcmp(at, FileTag, tag_bytes) == 0 || memcmp(at, AreaTag, tag_bytes) == 0;
  if (!file && memcmp(at, DoneTag, tag_bytes) != 0) return false;
  if (count < RecordTagSize + 4) return true;
  uint64_t length = GetLittle32(at + RecordTagSize);
  return file ? length <= LongestEntryBody : length <= 4 + 8 + 4 + 4 + 8;
}

// One FILE body; false when its fields do not hold.
bool ReadEntry(BodyReader reader, uint32_t version, Entry* entry) {
  entry->WalkPath = reader.TextField();
  entry->AbsolutePath = reader.TextField();
  entry->Facts.Device = reader.Number64();
  entry->Facts.Inode = reader.Number64();
  entry->Facts.Size = static_cast<int64_t>(reader.Number64());
  entry->Facts.WriteSeconds = static_cast<int64_t>(reader.Number64());
  entry->Facts.WriteNanoseconds = reader.Number32();
  entry->Facts.Mode = reader.Number32();
  entry->RecordOffset = static_cast<int64_t>(reader.Number64());
  entry->Tail = reader.TextField();
  if (version >= 2) {
    entry->LeftSeconds = static_cast<int64_t>(reader.Number64());
    entry->LeftNanoseconds = reader.Number32();
    entry->HasLeftTime = entry->LeftSeconds != -1;
  }
  return !reader.bad;
}

// Splits the journal into its header and entries. A record that fails
// its checksum is a damaged entry when the record its length leads to is
// whole (or the journal ends there); one cut short by the journal's end
// is the torn entry of a run stopped while writing it; anything else
// leaves the rest unreadable. False when it holds no whole header.
bool ParseJournal(UndoRun* run) {
  const unsigned char* start = reinterpret_cast<const unsigned char*>(run->JournalBytes.data());
  const unsigned char* at = start;
  const unsigned char* end = at + run->JournalBytes.size();
  if (end - at < JournalStartSize || memcmp(at, JournalMagic, JournalMagicSize) != 0) return false;
  run->Version = GetLittle32(at + JournalMagicSize);
  if (run->Version < FirstJournalVersion || run->Version > JournalVersion) return false;
  at += JournalStartSize;
  bool have_header = false;
  uint32_t number = 0;
  Text comment;
  while (at < end) {
    uint64_t body_length = 0;
    if (!SoundAt(at, end, &body_length)) {
      if (!have_header) return false;
      int64_t count = end - at;
      if (count >= RecordFrameSize) {
        uint64_t stated = GetLittle32(at + RecordTagSize);
        if (stated <= static_cast<uint64_t>(count - RecordFrameSize)) {
          const unsigned char* next = at + RecordFrameSize + stated;
          uint64_t next_length = 0;
          if (next == end || SoundAt(next, end, &next_length)) {
            // A closing record that does not check closes nothing.
            if (!IsTag(at, DoneTag)) {
              Entry entry;
              entry.Damaged = true;
              entry.Number = ++number;
              entry.Offset = at - start;
              run->Entries.push_back(entry);
            }
            at = next;
            continue;
          }
        }
      }
      if (CutShort(at, count) &&
          (count < RecordFrameSize ||
           GetLittle32(at + RecordTagSize) > static_cast<uint64_t>(count - RecordFrameSize))) {
        // A torn closing record leaves only a run that did not finish.
        size_t tag_bytes = count < RecordTagSize ? static_cast<size_t>(count) : RecordTagSize;
        run->TornEnd = memcmp(at, FileTag, tag_bytes) == 0 || memcmp(at, AreaTag, tag_bytes) == 0;
      } else {
        run->UnreadableFrom = at - start;
      }
      break;
    }
    const unsigned char* body = at + RecordTagSize + 4;
    BodyReader reader{body, body + body_length};
    if (!have_header) {
      if (!IsTag(at, HeaderTag)) return false;
      run->RunSeconds = static_cast<int64_t>(reader.Number64());
      run->RunDate = reader.TextField();
      run->RunComment = reader.TextField();
      if (reader.bad || run->RunComment.Length > CommentCapacity) return false;
      have_header = true;
      comment = run->RunComment;
    } else if (IsTag(at, AreaTag)) {
      reader.TextField();  // the area's comment file
      Text area_comment = reader.TextField();
      if (reader.bad || area_comment.Length > CommentCapacity) {
        run->UnreadableFrom = at - start;
        break;
      }
      comment = area_comment;
    } else if (IsTag(at, FileTag)) {
      Entry entry;
      entry.Number = ++number;
      entry.Offset = at - start;
      if (!ReadEntry(reader, run->Version, &entry)) entry.Damaged = true;
      entry.Comment = comment;
      run->Entries.push_back(entry);
    } else if (IsTag(at, DoneTag)) {
      run->Finished = true;
    }
    at = body + body_length + 4;
  }
  return have_header;
}

// The bytes from the end record on: whether the file holds first first
// then second from second_from, for a total of total bytes.
bool Holds(const unsigned char* bytes, int64_t count, const unsigned char* first,
           int64_t first_length, const unsigned char* second, int64_t second_from, int64_t total) {
  if (count != total || first_length > total) return false;
  if (memcmp(bytes, first, static_cast<size_t>(first_length)) != 0) return false;
  return memcmp(bytes + first_length, second + second_from,
                static_cast<size_t>(total - first_length)) == 0;
}

// Whether the file's count bytes from the end record on are what a write
// of into over from leaves when it stops anywhere (a kill can end a long
// write partway): into's first bytes, then from's from there on, or only
// into's first bytes when the write reached past from's end.
bool PartlyWritten(const unsigned char* bytes, int64_t count, const unsigned char* into,
                   int64_t into_length, const unsigned char* from, int64_t from_length) {
  if (count > from_length) {
    return count <= into_length && memcmp(bytes, into, static_cast<size_t>(count)) == 0;
  }
  if (count != from_length) return false;
  int64_t same_start = 0;
  while (same_start < count && same_start < into_length && bytes[same_start] == into[same_start]) {
    ++same_start;
  }
  int64_t same_end = count;
  while (same_end > 0 && bytes[same_end - 1] == from[same_end - 1]) --same_end;
  return same_end <= same_start;
}

bool SameIdentity(const FileFacts& a, const FileFacts& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

UndoResult RestoreOpen(UndoRun* run, const Entry& entry, FileHandle file, const FileFacts& before) {
  FileFacts now;
  if (QueryOpenFile(file, &now) != 0) return RestoreReadFailed;
  if (!SameIdentity(now, entry.Facts)) return ChangedSinceRun;

  const unsigned char* old_tail = entry.Tail.Bytes;
  int64_t old_length = entry.Tail.Length;
  const Text& comment = entry.Comment;
  int64_t new_length = EndRecordSize + comment.Length;
  int64_t present = now.Size - entry.RecordOffset;
  if (old_length < EndRecordSize || entry.RecordOffset < 0 || present < 0 ||
      present > static_cast<int64_t>(sizeof run->FileTail)) {
    return ChangedSinceRun;
  }
  // The record and comment the run wrote: the record's first bytes as
  // they were, the new length, the comment.
  memcpy(run->NewTail, old_tail, CommentLengthField);
  run->NewTail[CommentLengthField] = static_cast<unsigned char>(comment.Length & 0xFF);
  run->NewTail[CommentLengthField + 1] = static_cast<unsigned char>(comment.Length >> 8);
  memcpy(run->NewTail + EndRecordSize, comment.Bytes, comment.Length);

  if (ReadAt(file, entry.RecordOffset, run->FileTail, present) != present) return RestoreReadFailed;

  bool as_before = Holds(run->FileTail, present, old_tail, old_length, old_tail, 0, old_length);
  bool branded =
      Holds(run->FileTail, present, run->NewTail, new_length, run->NewTail, 0, new_length);
  // Written but not yet cut, or written partway: by the run, or by an undo.
  bool between =
      PartlyWritten(run->FileTail, present, run->NewTail, new_length, old_tail, old_length) ||
      PartlyWritten(run->FileTail, present, old_tail, old_length, run->NewTail, new_length);
  if (!as_before && !branded && !between) return ChangedSinceRun;
  // As the run left it, the archive also has the time its rewrite gave
  // it; a time from the run's start on is that of a write whose stamp a
  // stop cut off.
  if (branded && !as_before && entry.HasLeftTime &&
      !(now.WriteSeconds == entry.LeftSeconds && now.WriteNanoseconds == entry.LeftNanoseconds) &&
      now.WriteSeconds < run->RunSeconds) {
    return ChangedSinceRun;
  }

  const FileFacts& was = entry.Facts;
  uint32_t mode = RestorableMode(was.Mode, before.Mode);
  if (as_before && now.WriteSeconds == was.WriteSeconds &&
      now.WriteNanoseconds == was.WriteNanoseconds && before.Mode == mode) {
    return AlreadyAsBefore;
  }
  // Nothing is written unless all of it can be put back.
  if (!MaySetTimes(file) || !MayChangeMode(file)) return RestoreDenied;
  if (!as_before) {
    if (WriteAt(file, entry.RecordOffset, old_tail, old_length) != old_length) {
      return RestoreWriteFailed;
    }
    if (present > old_length && SetSize(file, entry.RecordOffset + old_length) != 0) {
      return RestoreWriteFailed;
    }
  }
  if (SetWriteTimeAndMode(file, was.WriteSeconds, was.WriteNanoseconds, mode) != 0) {
    return RestoreWriteFailed;
  }
  return Restored;
}

UndoResult RestoreEntry(UndoRun* run, const Entry& entry) {
  if (!CopyText(entry.AbsolutePath, run->PathBuffer, sizeof run->PathBuffer)) {
    return ChangedSinceRun;
  }
  FileFacts before;
  if (QueryPath(run->PathBuffer, &before) != 0) return RestoreNotFound;
  if (!SameIdentity(before, entry.Facts)) return ChangedSinceRun;
  // An archive the run branded with /I is read-only again; only then is
  // its attribute lifted here, and the entry's mode puts it back.
  bool lifted = false;
  if (ModeIsReadOnly(before.Mode)) {
    if (!ModeIsReadOnly(entry.Facts.Mode) || AllowOwnerWrite(run->PathBuffer) != 0) {
      return RestoreDenied;
    }
    lifted = true;
  }
  bool missing = false;
  OwnedFile restored(OpenArchiveToRestore(run->PathBuffer, &missing));
  FileHandle file = restored.Get();
  UndoResult result = missing ? RestoreNotFound : RestoreDenied;
  if (restored.IsOpen()) {
    result = RestoreOpen(run, entry, file, before);
    if (lifted && result != Restored && result != AlreadyAsBefore) {
      // Not examined: the mode as found is the best left to give back.
      SetWriteTimeAndMode(file, before.WriteSeconds, before.WriteNanoseconds, before.Mode);
      lifted = false;
    }
    if (lifted && result == AlreadyAsBefore) {
      SetWriteTimeAndMode(file, before.WriteSeconds, before.WriteNanoseconds, before.Mode);
    }
  } else if (lifted) {
    OwnedFile again(OpenToRead(run->PathBuffer));
    if (again.IsOpen()) {
      SetWriteTimeAndMode(again.Get(), before.WriteSeconds, before.WriteNanoseconds, before.Mode);
    }
  }
  return result;
}

// The line names the archive by its path as the run walked it, or by
// its absolute path when that cannot be read.
void ReportEntry(UndoRun* run, UndoResult result, const Entry& entry) {
  if (!CopyText(entry.WalkPath, run->WalkPathBuffer, sizeof run->WalkPathBuffer)) {
    CopyText(entry.AbsolutePath, run->WalkPathBuffer, sizeof run->WalkPathBuffer);
  }
  ReportUndo(result, run->WalkPathBuffer);
}

}  // namespace

int UndoJournal(const char* journal_path) {
  // Too large for the stack with its buffers.
  auto run = std::make_unique<UndoRun>();
  const char* distrust = nullptr;
  FileHandle journal = OpenJournalToTrust(journal_path, &distrust);
  if (journal == NoFile) {
    if (distrust != nullptr) {
      ReportErrorBecause("Journal file not trusted:", journal_path, distrust);
    } else {
      ReportError("Could not read from journal file:", journal_path);
    }
    return -1;
  }
  if (!ReadWholeFile(journal, &run->JournalBytes)) {
    ReportError("Could not read from journal file:", journal_path);
    return -1;
  }
  if (!ParseJournal(run.get())) {
    ReportError("Not a journal file:", journal_path);
    return -1;
  }
  char date[64];
  if (!CopyText(run->RunDate, date, sizeof date)) date[0] = '\0';
  PrintUndoHeader(date, journal_path);
  // The first version wrote no closing record, and an unreadable rest may
  // hold one.
  if (!run->Finished && run->Version >= 2 && run->UnreadableFrom < 0)
    PrintUndoNote(RunNotFinishedNote);
  if (run->TornEnd) PrintUndoNote(TornEntryNote);
  if (run->UnreadableFrom >= 0) ReportUnreadableEntries(run->UnreadableFrom);
  for (size_t i = run->Entries.size(); i-- > 0;) {
    if (run->Entries[i].Damaged) {
      ReportDamagedEntry(run->Entries[i].Number, run->Entries[i].Offset);
    } else {
      ReportEntry(run.get(), RestoreEntry(run.get(), run->Entries[i]), run->Entries[i]);
    }
    if (KeyWaiting()) AbortRequested = 1;
    if (AbortRequested) break;
  }
  return AbortRequested;
}
