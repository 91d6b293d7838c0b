#include "report/results.h"

#include "platform/limits.h"
#include "platform/paths.h"
#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "report/dry_run_text.h"
#include "report/log.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

struct ResultEntry {
  const char* Text;
  int Color;
};

constexpr ResultEntry ResultTable[] = {
    {"Branded OK", LightGreen},
    {"Access denied", LightRed},
    {"Not a .ZIP file", LightRed},
    {"Could not read from", LightRed},
    {"Comment header not found", Yellow},
    {"Could not write to", LightRed},
};
constexpr int ResultCount = sizeof ResultTable / sizeof ResultTable[0];
constexpr ResultEntry UnknownResult = {"Unknown result", LightRed};

constexpr char UnreadableDirectoryText[] = "Could not read directory";
constexpr int UnreadableDirectoryColor = LightRed;

// "%s:\t%s\n" with the text and the name, whose control bytes the log
// never takes as they are.
void LogResultLine(const char* text, const char* name) {
  if (!LogActive) return;
  LogPrint("%s:\t", text);
  LogName(name);
  LogPrint("\n");
}

const ResultEntry& EntryFor(int result) {
  if (result < 0 || result >= ResultCount) return UnknownResult;
  return ResultTable[result];
}

void CountResult(int result) {
  switch (result) {
    case Branded:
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

void ReportResult(int result, const char* full_path) {
  const char* name = DisplayName(full_path);
  const char* text = ResultText(result);
  if (RunSettings.DryRun && result == Branded) text = WouldBeBrandedText;
  SetTextColor(ResultColor(result));
  CountResult(result);
  if (RunSettings.Verbose || result != Branded) {
    // A UTF-8 name becomes one console byte per character, so the shown
    // name never needs more room than the path it comes from.
    char shown_name[PathBufferSize];
    ConsoleNameText(name, shown_name, sizeof shown_name);
    ConsolePrint("\r%s: ", text);
    SetTextColor(NormalColor);
    ConsolePrint("%s", shown_name);
    ClearToLineEnd();
    ConsolePrint("\r\n");
    LogResultLine(text, name);
  }
  SetTextColor(NormalColor);
}

void ReportUnreadableDirectory(const char* prefix) {
  const char* name = DisplayName(prefix);
  if (*name == '\0') name = prefix;  // the start directory, or a prefix "sub/"
  char shown_name[PathBufferSize];
  ConsoleNameText(name, shown_name, sizeof shown_name);
  ++RunCounters.OtherErrorCount;
  SetTextColor(UnreadableDirectoryColor);
  ConsolePrint("\r%s: ", UnreadableDirectoryText);
  SetTextColor(NormalColor);
  ConsolePrint("%s", shown_name);
  ClearToLineEnd();
  ConsolePrint("\r\n");
  LogResultLine(UnreadableDirectoryText, name);
}
