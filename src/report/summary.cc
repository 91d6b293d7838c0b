#include "report/summary.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "report/colors.h"
#include "report/console.h"
#include "report/log.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

const char* Plural(int64_t count) { return count == 1 ? "" : "s"; }

// Puts prefix before " branded in " of a summary line (size bytes of
// room); a line that would no longer fit is left as it is.
void InsertBeforeVerb(char* line, int size, const char* prefix) {
  char* verb = strstr(line, " branded in ");
  if (verb == nullptr) return;
  size_t length = strlen(line);
  size_t inserted = strlen(prefix);
  if (length + inserted + 1 > static_cast<size_t>(size)) return;
  char* at = verb + 1;
  memmove(at + inserted, at, length - static_cast<size_t>(at - line) + 1);
  memcpy(at, prefix, inserted);
}

}  // namespace

const char* FormatSummaryLine(int32_t branded_count, int64_t branded_kilobytes, int elapsed,
                              int reprocess, char* out, int size) {
  if (size <= 0) return out;
  // Timer(StopTimer) is never below 1; the guard keeps a stray 0 from
  // dividing by zero.
  int64_t hundredths = elapsed < 1 ? 1 : elapsed;
  int64_t files_per_second = int64_t{branded_count} * 100 / hundredths;
  // Where the 32-bit quotient fits it is never negative, so its unsigned
  // print is the number itself; beyond that the true rate is printed.
  uint64_t kilobytes_per_second = static_cast<uint64_t>(branded_kilobytes * 100 / hundredths);
  snprintf(out, static_cast<size_t>(size),
           "\r%" PRId32 " %sfile%s (%" PRId64 " Mb) branded in %" PRId64 ".%02" PRId64
           " seconds. [%" PRId64 " files/s %" PRIu64 " kb/s]\r\n",
           branded_count, reprocess ? "" : "new ", Plural(branded_count), branded_kilobytes / 1024,
           hundredths / 100, hundredths % 100, files_per_second, kilobytes_per_second);
  return out;
}

const char* FormatProblemLine(int32_t problem_count, int32_t other_error_count, char* out,
                              int size) {
  if (size <= 0) return out;
  snprintf(out, static_cast<size_t>(size),
           "There were problems in %" PRId32 " file%s. (%" PRId32 " other error%s)\r\n",
           problem_count, Plural(problem_count), other_error_count, Plural(other_error_count));
  return out;
}

namespace {

// Puts verb in place of "branded" in " branded in " of a summary line.
void ReplaceVerb(char* line, int size, const char* verb) {
  char* at = strstr(line, " branded in ");
  if (at == nullptr) return;
  ++at;
  constexpr size_t Old = sizeof "branded" - 1;
  size_t length = strlen(line);
  size_t inserted = strlen(verb);
  if (length - Old + inserted + 1 > static_cast<size_t>(size)) return;
  memmove(at + inserted, at + Old, length - static_cast<size_t>(at + Old - line) + 1);
  memcpy(at, verb, inserted);
}

void PrintClosingLines(int elapsed, int reprocess, const char* verb_prefix, const char* verb,
                       const char* nothing_line) {
  char line[SummaryLineSize];
  if (RunCounters.BrandedCount != 0) {
    FormatSummaryLine(RunCounters.BrandedCount, RunCounters.BrandedKilobytes, elapsed, reprocess,
                      line, sizeof line);
    if (verb != nullptr) ReplaceVerb(line, sizeof line, verb);
    if (verb_prefix[0] != '\0') InsertBeforeVerb(line, sizeof line, verb_prefix);
    PrintClosingLine(line);
  } else {
    ConsolePrint("%s", nothing_line);
  }
  if (RunCounters.ProblemCount != 0 || RunCounters.OtherErrorCount != 0) {
    FormatProblemLine(RunCounters.ProblemCount, RunCounters.OtherErrorCount, line, sizeof line);
    PrintClosingLine(line);
  } else if (RunCounters.BrandedCount == 0) {
    ConsolePrint("%s", NoFilesBrandedEnd);
  }
}

}  // namespace

void PrintSummaryLines(int elapsed, const char* verb_prefix, const char* nothing_line) {
  PrintClosingLines(elapsed, RunSettings.Reprocess, verb_prefix, nullptr, nothing_line);
}

void PrintSummaryWords(int elapsed, const char* verb, const char* nothing_line) {
  PrintClosingLines(elapsed, 1, "", verb, nothing_line);
}

void PrintClosingLine(const char* line) {
  SetTextColor(White);
  ConsolePrint("%s", line);
  SetTextColor(NormalColor);
  LogPrint("%s", line);
}

void PrintSummary(int elapsed) { PrintSummaryLines(elapsed, "", "\rNo files branded! "); }
