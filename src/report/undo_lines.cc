/*
 * Reports an undo as a heading, a line for a file's outcome and a closing line of totals.
 * ReportUndo adds to UndoCounters and PrintUndoSummary reads them, so the summary belongs after
 * the last report. The outcome lines are printed by ShowNamedLine, as the branding results are.
 */
#include "report/undo_lines.h"

#include <stdio.h>

#include "platform/limits.h"
#include "platform/paths.h"
#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "report/log.h"
#include "report/results.h"
#include "state/counters.h"
#include "state/undo_result.h"

namespace {

using UndoEntry = LineWords;

// Indexed by the result code, so row order matters.
constexpr UndoEntry UndoTable[] = {
    {"Restored", LightGreen},
    {"Already as before", LightGreen},
    {"Changed since the run", Yellow},
    {"File or directory not found", LightRed},
    {"Access denied", LightRed},
    {"Could not read from", LightRed},
    {"Could not write to", LightRed},
};
constexpr UndoEntry UnknownUndo = {"Unknown result", LightRed};

const UndoEntry& EntryFor(int result) {
  // The upper bound is the last code, not the table's size: a code added after RestoreWriteFailed
  // needs both a row and a new bound here.
  if (result < 0 || result > RestoreWriteFailed) return UnknownUndo;
  return UndoTable[result];
}

}  // namespace

const char* UndoResultText(int result) { return EntryFor(result).Text; }

void PrintUndoHeader(const char* date, const char* journal_path) {
  char shown_path[PathBufferSize];
  ConsoleNameText(journal_path, shown_path, sizeof shown_path);
  ConsolePrint("\r\nUndoing the run of %s from %s\r\n", date, shown_path);
  char logged_path[PathBufferSize];
  LogPrint("\r\nUndoing the run of %s from %s\r\n", date,
           LogNameText(journal_path, logged_path, sizeof logged_path));
}

void ReportUndo(int result, const char* walk_path) {
  const UndoEntry& row = EntryFor(result);
  if (result == Restored) {
    ++UndoCounters.RestoredCount;
  } else if (result == AlreadyAsBefore) {
    ++UndoCounters.AlreadyCount;
  } else {
    // Takes changed files, failures and unknown codes alike; a count above zero makes the undo end
    // with ArchivesFailed unless it was stopped.
    ++UndoCounters.NotRestoredCount;
  }
  ShowNamedLine(row, DisplayName(walk_path));
}

void PrintUndoSummary() {
  // The fixed words and three 32-bit counts stay below 100 characters, so the line is not cut.
  char line[192];
  snprintf(line, sizeof line, "\r%d file%s restored, %d already as before, %d not restored.\r\n",
           UndoCounters.RestoredCount, UndoCounters.RestoredCount == 1 ? "" : "s",
           UndoCounters.AlreadyCount, UndoCounters.NotRestoredCount);
  SetTextColor(White);
  ConsolePrint("%s", line);
  SetTextColor(NormalColor);
  LogPrint("%s", line);
}
