#include "report/dry_run_text.h"

#include <string.h>

#include "report/colors.h"
#include "report/console.h"
#include "report/log.h"
#include "report/summary.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

constexpr char DryRunPrefix[] = "Dry run: ";

// Inserts text at the given place of line (size bytes of room), cutting
// the end of a line that would no longer fit.
void InsertAt(char* line, int size, int at, const char* text) {
  int length = static_cast<int>(strlen(line));
  int inserted = static_cast<int>(strlen(text));
  if (at > length || length + inserted + 1 > size) return;
  memmove(line + at + inserted, line + at, static_cast<size_t>(length - at + 1));
  memcpy(line + at, text, static_cast<size_t>(inserted));
}

}  // namespace

void PrefixDryRunHeader(char* line, int size) {
  int at = strncmp(line, "\r\n", 2) == 0 ? 2 : 0;
  InsertAt(line, size, at, DryRunPrefix);
}

void PrintDryRunSummary(int elapsed) {
  char line[SummaryLineSize + 16];
  if (RunCounters.BrandedCount != 0) {
    FormatSummaryLine(RunCounters.BrandedCount, RunCounters.BrandedKilobytes, elapsed,
                      RunSettings.Reprocess, line, SummaryLineSize);
    char* branded = strstr(line, " branded in ");
    if (branded != nullptr) InsertAt(line, sizeof line, static_cast<int>(branded - line) + 1, "would be ");
    SetTextColor(White);
    ConsolePrint("%s", line);
    SetTextColor(NormalColor);
    LogPrint("%s", line);
  } else {
    ConsolePrint("\rNo files would be branded! ");
  }
  if (RunCounters.ProblemCount != 0 || RunCounters.OtherErrorCount != 0) {
    FormatProblemLine(RunCounters.ProblemCount, RunCounters.OtherErrorCount, line,
                      sizeof line);
    SetTextColor(White);
    ConsolePrint("%s", line);
    SetTextColor(NormalColor);
    LogPrint("%s", line);
  } else if (RunCounters.BrandedCount == 0) {
    ConsolePrint("%s", NoFilesBrandedEnd);
  }
}
