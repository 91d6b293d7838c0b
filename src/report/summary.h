#pragma once

#include <cstdint>

// Room for the longest summary or problem line and its NUL.
constexpr int SummaryLineSize = 192;

// The 37 blanks and line end that close "No files branded! " when nothing
// failed either.
constexpr char NoFilesBrandedEnd[] = "                                     \r\n";

// "\r%d %sfile%s (%d Mb) branded in %d.%02d seconds. [%d files/s %u kb/s]\r\n"
// with the branded count, "new " unless reprocess, the plural ending, the
// megabytes, the seconds, and the rates per second. The products are
// formed in 64 bits; the printed values are those of the 32-bit formulas
// wherever these do not overflow. An elapsed value below 1 counts as 1.
// Writes at most size bytes with the NUL and returns out.
const char* FormatSummaryLine(int32_t branded_count, int64_t branded_kilobytes, int elapsed,
                              int reprocess, char* out, int size);
// "There were problems in %d file%s. (%d other error%s)\r\n".
const char* FormatProblemLine(int32_t problem_count, int32_t other_error_count, char* out,
                              int size);

// One closing line as it is formed: in white on the console, as it is in
// the log. Leaves the colour at 7.
void PrintClosingLine(const char* line);

// The closing lines of the run, from RunCounters and the elapsed value of
// Timer(StopTimer), on the console in white and in the log. With nothing
// branded the console shows "\rNo files branded! " first (no log copy),
// ended by the problem line or by NoFilesBrandedEnd. Leaves the colour at 7.
void PrintSummary(int elapsed);
// The same closing lines with verb_prefix put before "branded in" of the
// summary line ("would be " for a dry run) and nothing_line in place of
// "\rNo files branded! ".
void PrintSummaryLines(int elapsed, const char* verb_prefix, const char* nothing_line);
// The same closing lines with verb in place of "branded" of the summary
// line ("stripped"), no "new ", and nothing_line as above.
void PrintSummaryWords(int elapsed, const char* verb, const char* nothing_line);
