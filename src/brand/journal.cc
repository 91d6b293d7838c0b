#include "brand/journal.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "brand/journal_format.h"
#include "brand/mark.h"
#include "brand/zip_comment.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/last_error.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "platform/stamps.h"
#include "report/log.h"
#include "report/presentation.h"
#include "state/area_comment.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

// The run's one journal: opened by the driver before the walk and closed
// after it, written by every branding thread under JournalLock; it lives
// for the process, as the run's settings do, since every rewrite reaches it.
FileHandle JournalFile = NoFile;
// Where the next record goes: the end of the last whole one.
int64_t JournalEnd = 0;
// The area of the entries written last: 0 for the run's comment.
int JournalAreaId = 0;
char JournalPath[PathBufferSize];
// The journal's own file, which the walk passes by.
FileFacts JournalFacts;

// One entry: two paths, the fixed fields and at most a tail image.
constexpr int EntryFieldsSize = 8 * 7 + 4 * 3 + 4 * 3;
constexpr int EntryBufferSize =
    RecordFrameSize + EntryFieldsSize + 2 * PathBufferSize + LongestTailImage;
// Where JournalRewrite builds its entry, under JournalLock.
unsigned char EntryBuffer[EntryBufferSize];

// Builds records in a buffer; a text or number that would not fit marks
// the record as failed instead of being cut.
struct RecordWriter {
  unsigned char* start;
  int capacity;
  int used = RecordTagSize + 4;
  bool overflow = false;

  void Bytes(const void* bytes, size_t count) {
    if (overflow || count > static_cast<size_t>(capacity - used)) {
      overflow = true;
      return;
    }
    memcpy(start + used, bytes, count);
    used += static_cast<int>(count);
  }
  void Number32(uint32_t value) {
    unsigned char at[4];
    PutLittle32(at, value);
    Bytes(at, 4);
  }
  void Number64(uint64_t value) {
    unsigned char at[8];
    PutLittle64(at, value);
    Bytes(at, 8);
  }
  void Text(const void* bytes, size_t count) {
    Number32(static_cast<uint32_t>(count));
    Bytes(bytes, count);
  }
  // Puts the tag and length in front and the checksum behind; the
  // record's whole size, or -1 when something did not fit.
  int Finish(const char* tag) {
    if (overflow || capacity - used < 4) return -1;
    memcpy(start, tag, RecordTagSize);
    PutLittle32(start + RecordTagSize, static_cast<uint32_t>(used - RecordTagSize - 4));
    PutLittle32(start + used, Crc32(start, static_cast<size_t>(used)));
    return used + 4;
  }
};

// Entries come from every branding thread, one at a time.
std::mutex JournalLock;
// The journal's bytes known to be on stable storage: every record that
// ends there or before it. Flushes ahead are made one at a time, under
// SyncLock, so that one covers the entries of every thread written by
// then and the threads that waited for it need none of their own.
std::mutex SyncLock;
std::atomic<int64_t> SyncedEnd{0};

void NoteSynced(int64_t end) {
  int64_t was = SyncedEnd.load();
  while (was < end && !SyncedEnd.compare_exchange_weak(was, end)) {
  }
}

void ReportJournalFailure(const char* message, JournalFailure* kept = nullptr) {
  if (kept == nullptr) {
    ReportErrorBecause(message, JournalPath, LastErrorText());
    return;
  }
  kept->Message = message;
  snprintf(kept->Reason, sizeof kept->Reason, "%s", LastErrorText());
}

// Writes count bytes at the journal's end and, with sync, flushes them
// and every record before; on failure cuts the journal back so that a
// torn record never stands before a later whole one.
int AppendRecord(const unsigned char* bytes, int count, bool sync = true) {
  if (WriteAt(JournalFile, JournalEnd, bytes, count) == count &&
      (!sync || SyncFileData(JournalFile) == 0)) {
    JournalEnd += count;
    if (sync) NoteSynced(JournalEnd);
    return 0;
  }
  // Not examined past the cut: a journal that cannot even be cut is past
  // mending, and the archive stays as it is either way.
  SetSize(JournalFile, JournalEnd);
  return -1;
}

// The "AREA" record that makes area's comment the one of the entries that
// follow, where it is not already; 0, or -1 when it could not be written.
int WriteAreaRecord(const AreaComment* area, bool sync) {
  int id = area != nullptr ? area->Id : 0;
  if (id == JournalAreaId) return 0;
  const char* path = area != nullptr ? area->FilePath : "";
  const CommentTextRecord& comment = area != nullptr ? area->Comment : CommentText;
  size_t length = comment.Length > 0 ? static_cast<size_t>(comment.Length) : 0;
  size_t size = RecordFrameSize + 2 * 4 + strlen(path) + length;
  std::string bytes(size, '\0');
  RecordWriter record{reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)};
  record.Text(path, strlen(path));
  record.Text(comment.Text, length);
  int written = record.Finish(AreaTag);
  if (written < 0 ||
      AppendRecord(reinterpret_cast<const unsigned char*>(bytes.data()), written, sync) != 0) {
    return -1;
  }
  JournalAreaId = id;
  return 0;
}

}  // namespace

bool JournalActive() { return JournalFile != NoFile; }

int OpenJournal(const char* path, const char* arguments) {
  size_t length = strlen(path);
  if (length + 1 > sizeof JournalPath) {
    return ReportError("Could not create the journal file:", path);
  }
  memcpy(JournalPath, path, length + 1);
  bool exists = false;
  FileHandle file = CreateOutputFile(path, &exists);
  if (file == NoFile) {
    if (exists) return ReportError("Journal file already exists:", path);
    ReportJournalFailure("Could not create the journal file:");
    return 1;
  }

  std::string start(JournalMagic, JournalMagicSize);
  unsigned char version[4];
  PutLittle32(version, JournalVersion);
  start.append(reinterpret_cast<const char*>(version), 4);

  ClockReading now;
  ReadClock(&now);
  char date[DateTextSize];
  FormatDateText(now, date);
  char directory[PathBufferSize];
  if (AbsolutePath(DefaultStartPath, directory, sizeof directory) != 0) directory[0] = '\0';

  // The header is made once per run and may be long (the argument string
  // has no limit), so it is built apart from the entry buffer.
  std::string comment(CommentText.Text, CommentText.Length > 0 ? CommentText.Length : 0);
  size_t header_size = RecordFrameSize + 8 + 4 * 4 + strlen(date) + comment.size() +
                       strlen(arguments) + strlen(directory);
  std::string header(header_size, '\0');
  RecordWriter record{reinterpret_cast<unsigned char*>(header.data()),
                      static_cast<int>(header_size)};
  record.Number64(static_cast<uint64_t>(SecondsSinceEpoch()));
  record.Text(date, strlen(date) - 1);  // without its line feed
  record.Text(comment.data(), comment.size());
  record.Text(arguments, strlen(arguments));
  record.Text(directory, strlen(directory));
  int size = record.Finish(HeaderTag);
  start.append(header.data(), size < 0 ? 0 : static_cast<size_t>(size));

  JournalFile = file;
  JournalEnd = 0;
  SyncedEnd = 0;
  if (QueryOpenFile(file, &JournalFacts) != 0) JournalFacts = FileFacts();
  JournalAreaId = 0;
  if (size < 0 ||
      AppendRecord(reinterpret_cast<const unsigned char*>(start.data()),
                   static_cast<int>(start.size())) != 0 ||
      SyncDirectoryOf(path) != 0) {
    ReportJournalFailure("Could not write to the journal:");
    CloseJournal();
    return 1;
  }
  return 0;
}

bool IsRunJournalFile(const FileFacts& facts) {
  return JournalFile != NoFile && JournalFacts.Inode != 0 && facts.Device == JournalFacts.Device &&
         facts.Inode == JournalFacts.Inode;
}

bool IsRunJournal(const char* path) {
  if (JournalFile == NoFile || JournalFacts.Inode == 0) return false;
  FileFacts facts;
  return QueryPath(path, &facts) == 0 && facts.Device == JournalFacts.Device &&
         facts.Inode == JournalFacts.Inode;
}

namespace {

// Builds the entry of JournalRewrite in the bytes at start (capacity of
// them), with absolute (PathBufferSize bytes) to make the absolute path
// in, from the open file's facts (known, or nullptr to query them): its size, or -1 with *failure
// the error line's words.
int BuildEntry(unsigned char* start, int capacity, char* absolute, const char* walk_path,
               FileHandle file, const FileFacts* known, int64_t record_offset,
               const unsigned char* tail, int tail_length, uint16_t date, uint16_t time,
               const char** failure) {
  FileFacts facts;
  if (known != nullptr) {
    facts = *known;
  } else if (QueryOpenFile(file, &facts) != 0) {
    *failure = "Could not describe the archive for the journal:";
    return -1;
  }
  *failure = "Could not write to the journal:";
  if (AbsolutePath(walk_path, absolute, PathBufferSize) != 0) return -1;
  RecordWriter record{start, capacity};
  record.Text(walk_path, strlen(walk_path));
  record.Text(absolute, strlen(absolute));
  record.Number64(facts.Device);
  record.Number64(facts.Inode);
  record.Number64(static_cast<uint64_t>(facts.Size));
  record.Number64(static_cast<uint64_t>(facts.WriteSeconds));
  record.Number32(facts.WriteNanoseconds);
  record.Number32(facts.Mode);
  record.Number64(static_cast<uint64_t>(record_offset));
  record.Text(tail, static_cast<size_t>(tail_length));
  // The time the rewrite leaves: the one the archive has with /T and with
  // --strip (where it carries no mark), else its mark, or the strip's
  // unmarked time, to the second.
  bool stamped = RunSettings.Strip ? UnmarkedTime(time) != time : !RunSettings.NoTimeStamp;
  if (!stamped) {
    record.Number64(static_cast<uint64_t>(facts.WriteSeconds));
    record.Number32(facts.WriteNanoseconds);
  } else {
    uint16_t left = RunSettings.Strip ? UnmarkedTime(time) : MarkTime(time);
    record.Number64(static_cast<uint64_t>(StampedWriteTime(facts.WriteSeconds, date, left)));
    record.Number32(0);
  }
  return record.Finish(FileTag);
}

}  // namespace

int JournalRewrite(const char* walk_path, FileHandle file, int64_t record_offset,
                   const unsigned char* tail, int tail_length, uint16_t date, uint16_t time,
                   const AreaComment* area, JournalFailure* kept) {
  std::lock_guard<std::mutex> hold(JournalLock);
  const char* failure = "Could not write to the journal:";
  int size = -1;
  char absolute[PathBufferSize];
  if (WriteAreaRecord(area, true) == 0) {
    size = BuildEntry(EntryBuffer, EntryBufferSize, absolute, walk_path, file, nullptr,
                      record_offset, tail, tail_length, date, time, &failure);
  }
  if (size < 0 || AppendRecord(EntryBuffer, size) != 0) {
    ReportJournalFailure(failure, kept);
    return -1;
  }
  return 0;
}

int JournalAhead::Add(const char* walk_path, FileHandle file, const FileFacts& facts,
                      int64_t record_offset, const unsigned char* tail, int tail_length,
                      uint16_t date, uint16_t time, const AreaComment* area) {
  char absolute[PathBufferSize];
  const char* failure = nullptr;
  bool new_area = areas_.empty() || areas_.back().Area != area;
  try {
    if (entry_ == nullptr) entry_.reset(new unsigned char[EntryBufferSize]);
    int size = BuildEntry(entry_.get(), EntryBufferSize, absolute, walk_path, file, &facts,
                          record_offset, tail, tail_length, date, time, &failure);
    if (size < 0) return -1;
    // Room first, so that nothing is left half added.
    if (new_area) areas_.reserve(areas_.size() + 1);
    records_.insert(records_.end(), entry_.get(), entry_.get() + size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (new_area) areas_.push_back(AreaRun{area, 0});
  areas_.back().End = records_.size();
  return 0;
}

int JournalAhead::Sync() {
  if (!records_.empty()) {
    // The batch's entries in one write where they share an area, each
    // area's behind the record it needs.
    std::lock_guard<std::mutex> hold(JournalLock);
    bool written = true;
    size_t from = 0;
    for (const AreaRun& run : areas_) {
      written = WriteAreaRecord(run.Area, false) == 0 &&
                AppendRecord(records_.data() + from, static_cast<int>(run.End - from), false) == 0;
      if (!written) break;
      from = run.End;
    }
    records_.clear();
    areas_.clear();
    if (!written) return -1;
    end_ = JournalEnd;
  }
  int64_t wanted = end_;
  if (wanted <= SyncedEnd.load()) return 0;
  std::lock_guard<std::mutex> one_at_a_time(SyncLock);
  // The flush another thread made meanwhile may cover these entries.
  if (wanted <= SyncedEnd.load()) return 0;
  int64_t end = 0;
  {
    std::lock_guard<std::mutex> hold(JournalLock);
    end = JournalEnd;
  }
  // Made without the journal's lock: entries go on being appended behind
  // the ones it covers.
  if (SyncFileData(JournalFile) != 0) return -1;
  NoteSynced(end);
  return 0;
}

void ShowJournalFailure(const JournalFailure& failure) {
  if (failure.Message != nullptr) ReportErrorBecause(failure.Message, JournalPath, failure.Reason);
}

int FinishJournal() {
  if (JournalFile == NoFile) return 0;
  unsigned char bytes[RecordFrameSize + 4 + 8 + 4 + 4 + 8];
  RecordWriter record{bytes, static_cast<int>(sizeof bytes)};
  record.Number32(static_cast<uint32_t>(RunCounters.BrandedCount));
  record.Number64(static_cast<uint64_t>(RunCounters.BrandedKilobytes));
  record.Number32(static_cast<uint32_t>(RunCounters.ProblemCount));
  record.Number32(static_cast<uint32_t>(RunCounters.OtherErrorCount));
  record.Number64(static_cast<uint64_t>(SecondsSinceEpoch()));
  int size = record.Finish(DoneTag);
  if (size < 0 || AppendRecord(bytes, size) != 0) {
    ReportJournalFailure("Could not write to the journal:");
    return 1;
  }
  return 0;
}

void CloseJournal() {
  if (JournalFile != NoFile) CloseFile(JournalFile);
  JournalFile = NoFile;
  JournalEnd = 0;
}
