#pragma once

#include <cstdint>

#include "state/undo_result.h"

// The lines of an undo, on the console and in the log. Each leaves the
// colour at NormalColor.

// The result line's text and its colour:
//   Restored            "Restored"                     LightGreen
//   AlreadyAsBefore     "Already as before"            LightGreen
//   ChangedSinceRun     "Changed since the run"        Yellow
//   RestoreNotFound     "File or directory not found"  LightRed
//   RestoreDenied       "Access denied"                LightRed
//   RestoreReadFailed   "Could not read from"          LightRed
//   RestoreWriteFailed  "Could not write to"           LightRed
// A code outside the table reads "Unknown result".
const char* UndoResultText(UndoResult result);
// "\r\nUndoing the run of DATE from PATH\r\n", the date (from the journal)
// and the path as console text on the console and as LogNameText in the
// log, so that no byte of a journal ever ends a line or moves the cursor.
void PrintUndoHeader(const char* date, const char* journal_path);
// The notes an undo gives about its journal's end, "\r%s\r\n" on the
// console and in the log.
extern const char RunNotFinishedNote[];
extern const char TornEntryNote[];
void PrintUndoNote(const char* note);
// The error line of a journal entry that fails its checksum or does not
// hold an entry, "Journal entry damaged: entry N at offset X", counted as
// not restored.
void ReportDamagedEntry(uint32_t number, int64_t offset);
// The error line of a journal whose records cannot be told apart from
// offset on, "Journal unreadable: from offset X on", counted once as not
// restored.
void ReportUnreadableEntries(int64_t offset);
// Counts the result in UndoCounters and shows its line: "\r" and the text
// in its colour, ": ", the display name of walk_path as console text, the
// rest of the row cleared, "\r\n"; its log copy "%s:\t%s\n" (LogNameText).
void ReportUndo(UndoResult result, const char* walk_path);
// The undo's closing line, on the console in white and in the log:
// "\rN files restored, N already as before, N not restored.\r\n".
void PrintUndoSummary();
