#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/files.h"

// The journal of a run: what each rewrite replaces, kept on stable storage
// before the archive is touched, so that an undo can put it back. The
// format is in brand/journal_format.h.

// Creates the journal at path (a new file; an existing one is never
// written) with its header: the run's date, the comment and the argument
// string. Reports its own error line; returns the errors counted (0 or 1).
int OpenJournal(const char* path, const char* arguments);
bool JournalActive();
// True when path names the journal of this run (the same file, however
// named); the walk passes it by.
bool IsRunJournal(const char* path);
// The same for a file of these facts.
struct FileFacts;
bool IsRunJournalFile(const FileFacts& facts);
// Appends the entry of the archive at walk_path, open as file, whose end
// record lies at record_offset and is followed by tail_length bytes up to
// the end (tail), and flushes it to stable storage. date and time are the
// archive's listed words, of which the entry keeps the time the rewrite's
// mark will leave. The entry keeps the mode the open file has, so the
// call comes before /I lifts the read-only attribute. 0 when the entry
// stands; -1 when it could not be written (an error line says why, and
// the journal is cut back to its last whole entry). area is the
// archive's area (--areas), nullptr for the run's comment: where it is not
// the one of the entry before, an "AREA" record with its comment file's
// walk path (empty for the run's comment) and its comment goes first.
struct AreaComment;
// kept: where a thread that does not write the console keeps the
// failure's error line (nullptr: it is shown at once).
struct JournalFailure;
int JournalRewrite(const char* walk_path, FileHandle file, int64_t record_offset,
                   const unsigned char* tail, int tail_length, uint16_t date, uint16_t time,
                   const AreaComment* area, JournalFailure* kept);
// A journal failure's error line, kept on a thread that does not write
// the console, for the thread that does to show in its turn.
struct JournalFailure {
  const char* Message = nullptr;  // nullptr: no failure
  char Reason[160] = "";
};
void ShowJournalFailure(const JournalFailure& failure);

// The entries one walk thread makes ahead of a batch's flush: owned by
// that thread, which appends them in one write and flushes them once
// before it touches any of their archives.
class JournalAhead {
 public:
  JournalAhead() = default;
  JournalAhead(const JournalAhead&) = delete;
  JournalAhead& operator=(const JournalAhead&) = delete;

  // The entry JournalRewrite writes, made ahead and kept until Sync; a
  // failure gives no error line, for the archive's own step to meet and
  // report it. facts are the open file's, as QueryOpenFile gave them. 0,
  // or -1.
  int Add(const char* walk_path, FileHandle file, const FileFacts& facts, int64_t record_offset,
          const unsigned char* tail, int tail_length, uint16_t date, uint16_t time,
          const AreaComment* area);
  // Appends the entries made ahead, each behind the "AREA" record its area
  // needs, in one write, and flushes them to stable storage with the
  // records before them: one flush for a whole batch, which may cover the
  // entries of other threads too, or none where another thread's flush
  // covered them already. 0, or -1 when the write or the flush failed (no
  // error line; a failed write is cut back). The entries are gone either
  // way.
  int Sync();
  // The bytes of the entries made ahead and not yet appended.
  size_t Bytes() const { return records_.size(); }

 private:
  // Where the entries of one area end in records_.
  struct AreaRun {
    const AreaComment* Area;
    size_t End;
  };
  std::vector<unsigned char> records_;
  std::vector<AreaRun> areas_;
  // Where one entry is built.
  std::unique_ptr<unsigned char[]> entry_;
  // Where the last entries this thread appended end in the journal.
  int64_t end_ = 0;
};

// Appends the closing record of a run that walked its whole tree: the
// run's counters and the time now. Reports its own error line; returns
// the errors counted (0 or 1).
int FinishJournal();
// Closes the journal (tests open another one afterwards).
void CloseJournal();
