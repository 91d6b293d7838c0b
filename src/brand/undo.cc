#include "brand/undo.h"

#include <string.h>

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

std::string JournalBytes;
std::vector<Entry> Entries;
Text RunDate;
Text RunComment;

unsigned char NewTail[LongestNewTail];
unsigned char FileTail[LongestTail + LongestNewTail];
char PathBuffer[PathBufferSize];
char WalkPathBuffer[PathBufferSize];

bool ReadWholeFile(const char* path, std::string* bytes) {
  FileHandle file = OpenForReading(path);
  if (file == NoFile) return false;
  char block[65536];
  bool good = true;
  for (int64_t offset = 0;;) {
    int64_t got = ReadAt(file, offset, block, sizeof block);
    if (got < 0) good = false;
    if (got <= 0) break;
    bytes->append(block, static_cast<size_t>(got));
    offset += got;
  }
  CloseFile(file);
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

// Splits the journal into its header and entries, up to the first record
// that is torn or does not check; false when it holds no whole header.
bool ParseJournal() {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(JournalBytes.data());
  const unsigned char* end = at + JournalBytes.size();
  if (end - at < JournalStartSize || memcmp(at, JournalMagic, JournalMagicSize) != 0 ||
      GetLittle32(at + JournalMagicSize) != JournalVersion) {
    return false;
  }
  at += JournalStartSize;
  bool have_header = false;
  Text comment;
  while (end - at >= RecordFrameSize) {
    uint64_t body_length = GetLittle32(at + RecordTagSize);
    if (body_length > static_cast<uint64_t>(end - at - RecordFrameSize)) break;
    const unsigned char* body = at + RecordTagSize + 4;
    size_t checked = RecordTagSize + 4 + body_length;
    if (Crc32(at, checked) != GetLittle32(at + checked)) break;
    BodyReader reader{body, body + body_length};
    if (!have_header) {
      if (memcmp(at, HeaderTag, RecordTagSize) != 0) return false;
      reader.Number64();
      RunDate = reader.TextField();
      RunComment = reader.TextField();
      if (reader.bad || RunComment.Length > CommentCapacity) return false;
      have_header = true;
      comment = RunComment;
    } else if (memcmp(at, AreaTag, RecordTagSize) == 0) {
      reader.TextField();  // the area's comment file
      Text area_comment = reader.TextField();
      if (reader.bad || area_comment.Length > CommentCapacity) break;
      comment = area_comment;
    } else if (memcmp(at, FileTag, RecordTagSize) == 0) {
      Entry entry;
      entry.WalkPath = reader.TextField();
      entry.AbsolutePath = reader.TextField();
      entry.Facts.Device = reader.Number64();
      entry.Facts.Inode = reader.Number64();
      entry.Facts.Size = static_cast<int64_t>(reader.Number64());
      entry.Facts.WriteSeconds = static_cast<int64_t>(reader.Number64());
      entry.Facts.WriteNanoseconds = reader.Number32();
      entry.Facts.Mode = reader.Number32();
      entry.RecordOffset = static_cast<int64_t>(reader.Number64());
      entry.Tail = reader.TextField();
      entry.Comment = comment;
      if (reader.bad) break;
      Entries.push_back(entry);
    }
    at = body + body_length + 4;
  }
  return have_header;
}

// The bytes from the end record on: whether the file holds first first
// then second from second_from, for a total of total bytes.
bool Holds(const unsigned char* bytes, int64_t count, const unsigned char* first,
           int64_t first_length, const unsigned char* second, int64_t second_from,
           int64_t total) {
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

int RestoreOpen(const Entry& entry, FileHandle file, const FileFacts& before) {
  FileFacts now;
  if (QueryOpenFile(file, &now) != 0) return RestoreReadFailed;
  if (!SameIdentity(now, entry.Facts)) return ChangedSinceRun;

  const unsigned char* old_tail = entry.Tail.Bytes;
  int64_t old_length = entry.Tail.Length;
  const Text& comment = entry.Comment;
  int64_t new_length = EndRecordSize + comment.Length;
  int64_t present = now.Size - entry.RecordOffset;
  if (old_length < EndRecordSize || entry.RecordOffset < 0 || present < 0 ||
      present > static_cast<int64_t>(sizeof FileTail)) {
    return ChangedSinceRun;
  }
  // The record and comment the run wrote: the record's first bytes as
  // they were, the new length, the comment.
  memcpy(NewTail, old_tail, CommentLengthField);
  NewTail[CommentLengthField] = static_cast<unsigned char>(comment.Length & 0xFF);
  NewTail[CommentLengthField + 1] = static_cast<unsigned char>(comment.Length >> 8);
  memcpy(NewTail + EndRecordSize, comment.Bytes, comment.Length);

  if (ReadAt(file, entry.RecordOffset, FileTail, present) != present) return RestoreReadFailed;

  bool as_before = Holds(FileTail, present, old_tail, old_length, old_tail, 0, old_length);
  bool branded = Holds(FileTail, present, NewTail, new_length, NewTail, 0, new_length);
  // Written but not yet cut, or written partway: by the run, or by an undo.
  bool between = PartlyWritten(FileTail, present, NewTail, new_length, old_tail, old_length) ||
                 PartlyWritten(FileTail, present, old_tail, old_length, NewTail, new_length);
  if (!as_before && !branded && !between) return ChangedSinceRun;

  const FileFacts& was = entry.Facts;
  if (as_before && now.WriteSeconds == was.WriteSeconds &&
      now.WriteNanoseconds == was.WriteNanoseconds && before.Mode == was.Mode) {
    return AlreadyAsBefore;
  }
  if (!as_before) {
    if (WriteAt(file, entry.RecordOffset, old_tail, old_length) != old_length) {
      return RestoreWriteFailed;
    }
    if (present > old_length && SetSize(file, entry.RecordOffset + old_length) != 0) {
      return RestoreWriteFailed;
    }
  }
  if (SetWriteTimeAndMode(file, was.WriteSeconds, was.WriteNanoseconds, was.Mode) != 0) {
    return RestoreWriteFailed;
  }
  return Restored;
}

int RestoreEntry(const Entry& entry) {
  if (!CopyText(entry.AbsolutePath, PathBuffer, sizeof PathBuffer)) return ChangedSinceRun;
  FileFacts before;
  if (QueryPath(PathBuffer, &before) != 0) return RestoreNotFound;
  if (!SameIdentity(before, entry.Facts)) return ChangedSinceRun;
  // An archive the run branded with /I is read-only again; only then is
  // its attribute lifted here, and the entry's mode puts it back.
  bool lifted = false;
  if (ModeIsReadOnly(before.Mode)) {
    if (!ModeIsReadOnly(entry.Facts.Mode) || AllowOwnerWrite(PathBuffer) != 0) {
      return RestoreDenied;
    }
    lifted = true;
  }
  bool missing = false;
  FileHandle file = OpenForRestore(PathBuffer, &missing);
  int result = missing ? RestoreNotFound : RestoreDenied;
  if (file != NoFile) {
    result = RestoreOpen(entry, file, before);
    if (lifted && result != Restored && result != AlreadyAsBefore) {
      // Not examined: the mode as found is the best left to give back.
      SetWriteTimeAndMode(file, before.WriteSeconds, before.WriteNanoseconds, before.Mode);
      lifted = false;
    }
    if (lifted && result == AlreadyAsBefore) {
      SetWriteTimeAndMode(file, before.WriteSeconds, before.WriteNanoseconds, before.Mode);
    }
    CloseFile(file);
  } else if (lifted) {
    FileHandle again = OpenForReading(PathBuffer);
    if (again != NoFile) {
      SetWriteTimeAndMode(again, before.WriteSeconds, before.WriteNanoseconds, before.Mode);
      CloseFile(again);
    }
  }
  return result;
}

// The line names the archive by its path as the run walked it, or by
// its absolute path when that cannot be read.
void ReportEntry(int result, const Entry& entry) {
  if (!CopyText(entry.WalkPath, WalkPathBuffer, sizeof WalkPathBuffer)) {
    CopyText(entry.AbsolutePath, WalkPathBuffer, sizeof WalkPathBuffer);
  }
  ReportUndo(result, WalkPathBuffer);
}

}  // namespace

int UndoJournal(const char* journal_path) {
  JournalBytes.clear();
  Entries.clear();
  if (!ReadWholeFile(journal_path, &JournalBytes)) {
    ReportError("Could not read from journal file:", journal_path);
    return -1;
  }
  if (!ParseJournal()) {
    ReportError("Not a journal file:", journal_path);
    return -1;
  }
  char date[64];
  if (!CopyText(RunDate, date, sizeof date)) date[0] = '\0';
  PrintUndoHeader(date, journal_path);
  for (size_t i = Entries.size(); i-- > 0;) {
    ReportEntry(RestoreEntry(Entries[i]), Entries[i]);
    if (KeyWaiting()) AbortRequested = 1;
    if (AbortRequested) break;
  }
  return AbortRequested;
}
