/*
 * Turns the outcome for an archive or directory into a coloured console line, a log copy and a
 * step in RunCounters. ReportResult goes through ReportResultBecause, which takes the words from
 * ResultTable, counts the result and shows the line only when it is due. ReportPathTooLong and
 * ReportUnreadableDirectory do their own counting and show their line whatever the settings. These
 * lines all end in ShowNamedLineBecause, which releases the console that BeginNamedLine holds.
 */
#include "report/results.h"

#include <string.h>

#include "platform/limits.h"
#include "platform/paths.h"
#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "report/dry_run_text.h"
#include "report/log.h"
#include "report/run_report.h"
#include "report/strip_list_text.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

using ResultEntry = LineWords;

// Indexed by the numeric value of BrandResult, so the rows must keep the order of its values: 2
// reads "Not a .ZIP file" and 4 "Comment header not found". A result added without a row here
// would read "Unknown result".
constexpr ResultEntry ResultTable[] = {
    {"Branded OK", LightGreen},           {"Access denied", LightRed},
    {"Not a .ZIP file", LightRed},        {"Could not read from", LightRed},
    {"Comment header not found", Yellow}, {"Could not write to", LightRed},
    {"Stripped OK", LightGreen},          {"Same comment", LightGreen},
    {"Own journal", LightGreen},  // never shown
    {"Area comment refused", LightRed},
};
constexpr int ResultCount = sizeof ResultTable / sizeof ResultTable[0];
constexpr ResultEntry UnknownResult = {"Unknown result", LightRed};

constexpr LineWords UnreadableDirectory = {"Could not read directory", LightRed};
constexpr LineWords PathTooLong = {"Path too long", LightRed};

const ResultEntry& EntryFor(BrandResult result) {
  if (result < 0 || result >= ResultCount) return UnknownResult;
  return ResultTable[result];
}

void CountResult(BrandResult result) {
  switch (result) {
    case Branded:
    case Stripped:
      break;
    case NotZipArchive:
    case EndRecordNotFound:
      ++RunCounters.ProblemCount;
      break;
    // Codes outside the table are counted here too. SameComment and OwnJournal would also land
    // here, which is why ReportResultBecause returns on them before it counts.
    default:
      ++RunCounters.OtherErrorCount;
      break;
  }
}

}  // namespace

const char* ResultText(BrandResult result) { return EntryFor(result).Text; }

int ResultColor(BrandResult result) { return EntryFor(result).Color; }

namespace {

void ShowNamedLineBecause(const LineWords& words, const char* name, const char* reason) {
  // A UTF-8 name becomes one console byte per character, so the shown
  // name never needs more room than the path it comes from.
  char shown_name[PathBufferSize];
  ConsoleNameText(name, shown_name, sizeof shown_name);
  BeginNamedLine(words);
  ConsolePrint("%s", shown_name);
  // The line is written over the current row from its start, so the tail of a longer text has to
  // be cleared, and before the line end moves the cursor off that row.
  ClearToLineEnd();
  ConsolePrint("\r\n");
  ConsoleRelease();
  if (LogActive) {
    // The name's control bytes never reach the log as they are.
    LogPrint("%s:\t", words.Text);
    LogName(name);
    if (reason != nullptr) LogPrint(" (%s)", reason);
    LogPrint("\n");
  }
}

}  // namespace

void BeginNamedLine(const LineWords& words) {
  ConsoleHold();
  SetTextColor(words.Color);
  ConsolePrint("\r%s: ", words.Text);
  SetTextColor(NormalColor);
}

void ShowNamedLine(const LineWords& words, const char* name) {
  ShowNamedLineBecause(words, name, nullptr);
}

void ReportResult(BrandResult result, const char* full_path) {
  ReportResultBecause(result, full_path, nullptr);
}

void ReportResultBecause(BrandResult result, const char* full_path, const char* reason) {
  // Passed by as a marked archive is; the run's own journal without a word.
  if (result == SameComment || result == OwnJournal) return;
  // A copy, so that a dry run can replace the words and keep the entry's colour.
  LineWords words = EntryFor(result);
  if (RunSettings.DryRun && result == Branded) words.Text = WouldBeBrandedText;
  if (RunSettings.DryRun && result == Stripped) words.Text = WouldBeStrippedText;
  CountResult(result);
  bool done = result == Branded || result == Stripped;
  if (RunSettings.Verbose || !done) ShowNamedLineBecause(words, DisplayName(full_path), reason);
  SetTextColor(NormalColor);
}

void ReportPathTooLong(const char* prefix, const char* name) {
  char path[PathBufferSize];
  size_t at = 0;
  // Leaves one byte for the NUL even when prefix fills the buffer, so room below cannot wrap under
  // zero.
  for (; prefix[at] != '\0' && at + 1 < sizeof path; ++at) path[at] = prefix[at];
  size_t room = sizeof path - 1 - at;
  size_t length = strlen(name);
  // The loop looks at the first byte left out: if that is a continuation byte, the cut lies inside
  // a character. With room 4 and a name of "abc", 0xC3, 0xA9 and more, name[4] is 0xA9, so length
  // drops to 3, where 0xC3 starts a character, and "abc" remains.
  if (length > room) {
    length = room;
    // Back to the start of a UTF-8 character.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  memcpy(path + at, name, length);
  path[at + length] = '\0';
  ++RunCounters.OtherErrorCount;
  ShowNamedLine(PathTooLong, DisplayName(path));
  SetTextColor(NormalColor);
}

void ReportUnreadableDirectory(const char* prefix) {
  const char* name = DisplayName(prefix);
  if (*name == '\0') name = prefix;  // the start directory, or a prefix "sub/"
  ++RunCounters.OtherErrorCount;
  ShowNamedLine(UnreadableDirectory, name);
  // Gets prefix rather than the name chosen above, because ReportDirectoryObject records the path
  // and derives the display name itself.
  if (RunReportActive()) ReportDirectoryObject(prefix);
}
