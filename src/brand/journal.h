#pragma once

#include <cstdint>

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
int JournalRewrite(const char* walk_path, FileHandle file, int64_t record_offset,
                   const unsigned char* tail, int tail_length, uint16_t date, uint16_t time,
                   const AreaComment* area);
// The same entry, made ahead of a batch's flush and kept by this thread
// until SyncJournalAhead appends the batch's entries (all of one area)
// in one write; a failure gives no error line, for the archive's own step
// to meet and report it. 0, or -1.
// facts are the open file's, as QueryOpenFile gave them.
int JournalRewriteAhead(const char* walk_path, FileHandle file, const FileFacts& facts,
                        int64_t record_offset, const unsigned char* tail, int tail_length,
                        uint16_t date, uint16_t time, const AreaComment* area);
// Appends the entries this thread made ahead and flushes them to stable
// storage with the records before them: one flush for a whole batch,
// which may cover the entries of other threads too, or none where another
// thread's flush covered them already. 0, or -1 when the write or the
// flush failed (no error line; a failed write is cut back).
int SyncJournalAhead();
// A journal failure's error line, kept on a thread that does not write
// the console, for the thread that does to show in its turn.
struct JournalFailure {
  const char* Message = nullptr;  // nullptr: no failure
  char Reason[160] = "";
};
// Makes this thread keep its journal failures in failure (nullptr: shows
// them at once, as the serial run does) and shows a kept one.
void KeepJournalFailuresIn(JournalFailure* failure);
void ShowJournalFailure(const JournalFailure& failure);
// Appends the closing record of a run that walked its whole tree: the
// run's counters and the time now. Reports its own error line; returns
// the errors counted (0 or 1).
int FinishJournal();
// Closes the journal (tests open another one afterwards).
void CloseJournal();
