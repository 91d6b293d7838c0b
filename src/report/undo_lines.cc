/*
 * Words, prints and counts the outcomes of an undo. ReportUndo, ReportDamagedEntry and
 * ReportUnreadableEntries add to UndoCounters, and PrintUndoSummary prints the totals, so it
 * belongs after them. The header and notes count nothing.
 */
#include "report/undo_lines.h"

#include <inttypes.h>
#include <stdio.h>

#include "platform/limits.h"
#include "platform/paths.h"
#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "report/log.h"
#include "report/presentation.h"
#include "report/results.h"
#include "report/summary.h"
#include "state/counters.h"
#include "state/undo_result.h"

namespace {

using UndoEntry = LineWords;

// Indexed by UndoResult, so the rows must follow the order of its values, with RestoreWriteFailed
// last. EntryFor checks the range against that last value; a result added after it needs a row
// here and a new bound there.
constexpr UndoEntry UndoTable[] = {
    {"Restored", LightGreen},          {"Already as before", LightGreen},
    {"Changed since the run", Yellow}, {"File or directory not found", LightRed},
    {"Access denied", LightRed},       {"Could not read from", LightRed},
    {"Could not write to", LightRed},
};
constexpr UndoEntry UnknownUndo = {"Unknown result", LightRed};

const UndoEntry& EntryFor(UndoResult result) {
  if (result < 0 || result > RestoreWriteFailed) return UnknownUndo;
  return UndoTable[result];
}

}  // namespace

const char* UndoResultText(UndoResult result) { return EntryFor(result).Text; }

void PrintUndoHeader(const char* date, const char* journal_path) {
  char shown_date[PathBufferSize];
  char shown_path[PathBufferSize];
  ConsoleNameText(date, shown_date, sizeof shown_date);
  ConsoleNameText(journal_path, shown_path, sizeof shown_path);
  ConsolePrint("\r\nUndoing the run of %s from %s\r\n", shown_date, shown_path);
  // Converted again from the raw strings, as the log has its own conversion. Two buffers are
  // needed because both texts are in use in one LogPrint call.
  char logged_date[PathBufferSize];
  char logged_path[PathBufferSize];
  LogPrint("\r\nUndoing the run of %s from %s\r\n",
           LogNameText(date, logged_date, sizeof logged_date),
           LogNameText(journal_path, logged_path, sizeof logged_path));
}

// The extern declaration in the header gives this const array external linkage; without it the
// name would be local to this source.
const char RunNotFinishedNote[] =
    "The run did not finish: its journal has no closing record (it was stopped or killed).";
const char TornEntryNote[] =
    "The journal ends in a torn entry; the archive it was written for was never touched.";

void PrintUndoNote(const char* note) {
  ConsolePrint("\r%s\r\n", note);
  LogPrint("\r%s\r\n", note);
}

void ReportDamagedEntry(uint32_t number, int64_t offset) {
  char detail[64];
  // The longest text, with a ten-digit number and a twenty-character offset, is 47 characters, so
  // 64 bytes hold it.
  snprintf(detail, sizeof detail, "entry %" PRIu32 " at offset %" PRId64, number, offset);
  ++UndoCounters.NotRestoredCount;
  ReportError("Journal entry damaged:", detail);
}

void ReportUnreadableEntries(int64_t offset) {
  char detail[64];
  snprintf(detail, sizeof detail, "from offset %" PRId64 " on", offset);
  // Adds one however many entries lie beyond offset, since they cannot be told apart to be
  // counted.
  ++UndoCounters.NotRestoredCount;
  ReportError("Journal unreadable:", detail);
}

void ReportUndo(UndoResult result, const char* walk_path) {
  const UndoEntry& row = EntryFor(result);
  if (result == Restored) {
    ++UndoCounters.RestoredCount;
  } else if (result == AlreadyAsBefore) {
    ++UndoCounters.AlreadyCount;
  } else {
    // Also takes codes outside the table. RunUndo gives ArchivesFailed when this count is above
    // zero and the undo was not stopped.
    ++UndoCounters.NotRestoredCount;
  }
  ShowNamedLine(row, DisplayName(walk_path));
}

void PrintUndoSummary() {
  char line[192];
  snprintf(line, sizeof line, "\r%d file%s restored, %d already as before, %d not restored.\r\n",
           UndoCounters.RestoredCount, UndoCounters.RestoredCount == 1 ? "" : "s",
           UndoCounters.AlreadyCount, UndoCounters.NotRestoredCount);
  PrintClosingLine(line);
}
