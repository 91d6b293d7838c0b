#include "report/results.h"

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

constexpr ResultEntry ResultTable[] = {
    {"Branded OK", LightGreen},
    {"Access denied", LightRed},
    {"Not a .ZIP file", LightRed},
    {"Could not read from", LightRed},
    {"Comment header not found", Yellow},
    {"Could not write to", LightRed},
    {"Stripped OK", LightGreen},
    {"Same comment", LightGreen},
    {"Area comment refused", LightRed},
};
constexpr int ResultCount = sizeof ResultTable / sizeof ResultTable[0];
constexpr ResultEntry UnknownResult = {"Unknown result", LightRed};

constexpr LineWords UnreadableDirectory = {"Could not read directory", LightRed};

const ResultEntry& EntryFor(int result) {
  if (result < 0 || result >= ResultCount) return UnknownResult;
  return ResultTable[result];
}

void CountResult(int result) {
  switch (result) {
    case Branded:
    case Stripped:
      break;
    case NotZipArchive:
    case EndRecordNotFound:
      ++RunCounters.ProblemCount;
      break;
    default:
      ++RunCounters.OtherErrorCount;
      break;
  }
}

}  // namespace

const char* ResultText(int result) { return EntryFor(result).Text; }

int ResultColor(int result) { return EntryFor(result).Color; }

void ShowNamedLine(const LineWords& words, const char* name) {
  // A UTF-8 name becomes one console byte per character, so the shown
  // name never needs more room than the path it comes from.
  char shown_name[PathBufferSize];
  ConsoleNameText(name, shown_name, sizeof shown_name);
  ConsoleHold();
  SetTextColor(words.Color);
  ConsolePrint("\r%s: ", words.Text);
  SetTextColor(NormalColor);
  ConsolePrint("%s", shown_name);
  ClearToLineEnd();
  ConsolePrint("\r\n");
  ConsoleRelease();
  if (LogActive) {
    // The name's control bytes never reach the log as they are.
    LogPrint("%s:\t", words.Text);
    LogName(name);
    LogPrint("\n");
  }
}

void ReportResult(int result, const char* full_path) {
  // Passed by as a marked archive is.
  if (result == SameComment) return;
  LineWords words = EntryFor(result);
  if (RunSettings.DryRun && result == Branded) words.Text = WouldBeBrandedText;
  if (RunSettings.DryRun && result == Stripped) words.Text = WouldBeStrippedText;
  CountResult(result);
  bool done = result == Branded || result == Stripped;
  if (RunSettings.Verbose || !done) ShowNamedLine(words, DisplayName(full_path));
  SetTextColor(NormalColor);
}

void ReportUnreadableDirectory(const char* prefix) {
  const char* name = DisplayName(prefix);
  if (*name == '\0') name = prefix;  // the start directory, or a prefix "sub/"
  ++RunCounters.OtherErrorCount;
  ShowNamedLine(UnreadableDirectory, name);
  if (RunReportActive()) ReportDirectoryObject(prefix);
}
