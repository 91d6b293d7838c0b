/*
 * Words and prints the header and closing lines of strip and list runs, and the line of one listed
 * archive. ShowListedLine adds to RunCounters as it prints, and PrintListSummary reads those
 * counts, so the summary must come after the last listed line. A strip keeps no counts here:
 * PrintStripSummary only chooses words and leaves the rest to PrintSummaryWords.
 */
#include "report/strip_list_text.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "platform/limits.h"
#include "platform/paths.h"
#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "report/log.h"
#include "report/results.h"
#include "report/summary.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/listed_comment.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

// Indexed by the listed kind, so the rows must stay in the order of the kind constants. A row left
// out would still compile, zero-filled.
constexpr LineWords ListedWords[ListedKindCount] = {
    {"No comment", LightCyan},
    {"This comment", LightGreen},
    {"Other comment", Yellow},
};

const char* MarkWords(bool marked) { return marked ? "marked" : "not marked"; }

const char* Plural(int64_t count) { return count == 1 ? "" : "s"; }

// ShowListedLine uses one index for ListedWords and ListedCounts; this stops the build when a kind
// is added to one and not the other.
static_assert(sizeof RunCountersRecord{}.ListedCounts / sizeof(int32_t) == ListedKindCount);

}  // namespace

void ComposeStripListHeader(const char* comment_file_name, char* out, int size) {
  if (size <= 0) return;
  const char* bufstep = RunSettings.Bufstep != DefaultBufstep ? " (BS)" : "";
  int written = 0;
  if (RunSettings.List) {
    bool named = CommentText.Length > 0;
    written = snprintf(out, static_cast<size_t>(size),
                       "\r\nListing the comments of all ZIP files%s%s%s\r\n",
                       named ? ". Comment from " : "", named ? comment_file_name : "", bufstep);
  } else {
    written = snprintf(out, static_cast<size_t>(size),
                       "\r\nStripping the comments of all ZIP files%s%s\r\n", bufstep,
                       RunSettings.IgnoreAttrib ? " (ATTR)" : "");
  }
  // A cut line still ends in its line end.
  if (written >= size && size >= 3) {
    // snprintf returns the length it wanted, so written >= size means a cut. With size 10 the text
    // fills 0 to 8 and the NUL is at 9, so the line end goes to 7 and 8.
    out[size - 3] = '\r';
    out[size - 2] = '\n';
  }
}

void ShowListedLine(const ListedComment& listed, const char* full_path) {
  // A kind outside the table is counted and worded as OtherCommentKind, which keeps both array
  // accesses below in bounds.
  int kind = listed.Kind >= 0 && listed.Kind < ListedKindCount ? listed.Kind : OtherCommentKind;
  RunCounters.ListedCounts[kind] += 1;
  if (listed.Marked) RunCounters.ListedMarkedCount += 1;
  const LineWords& words = ListedWords[kind];
  const char* name = DisplayName(full_path);

  // The first line's bytes are code page 437 glyphs on the console; only
  // the bytes the console acts on are not shown as they are.
  char shown_line[ListedLineSize + 1];
  size_t line_length = strlen(listed.FirstLine);
  // The loop runs to line_length inclusive so that the NUL is copied too. The test below exempts
  // it, since a '?' in its place would leave shown_line without an end.
  for (size_t i = 0; i <= line_length; ++i) {
    char byte = listed.FirstLine[i];
    shown_line[i] =
        byte != '\0' && IsConsoleControlByte(static_cast<unsigned char>(byte)) ? '?' : byte;
  }
  char shown_name[PathBufferSize];
  ConsoleNameText(name, shown_name, sizeof shown_name);
  BeginNamedLine(words);
  if (kind == NoCommentKind) {
    ConsolePrint("%s (%s)", shown_name, MarkWords(listed.Marked));
  } else {
    ConsolePrint("%s (%d byte%s, %s): %s", shown_name, listed.Length, Plural(listed.Length),
                 MarkWords(listed.Marked), shown_line);
  }
  ClearToLineEnd();
  ConsolePrint("\r\n");
  ConsoleRelease();
  // The log copy starts from the raw name and first line, not from the console copies, because
  // LogName does its own replacing.
  if (LogActive) {
    LogPrint("%s:\t", words.Text);
    LogName(name);
    if (kind == NoCommentKind) {
      LogPrint("\t%s\n", MarkWords(listed.Marked));
    } else {
      LogPrint("\t%d byte%s, %s\t", listed.Length, Plural(listed.Length), MarkWords(listed.Marked));
      LogName(listed.FirstLine);
      LogPrint("\n");
    }
  }
}

// Neither nothing-line has a line end: PrintSummaryWords follows it with the problem line or with
// NoFilesBrandedEnd.
void PrintStripSummary(int elapsed) {
  if (RunSettings.DryRun) {
    PrintSummaryWords(elapsed, "would be stripped", "\rNo files would be stripped! ");
  } else {
    PrintSummaryWords(elapsed, "stripped", "\rNo files stripped! ");
  }
}

void PrintListSummary() {
  // Marks are left out of the total because a marked archive is already counted under its kind: 3,
  // 2 and 1 with 4 marked reads "6 files listed".
  int32_t listed = RunCounters.ListedCounts[NoCommentKind] +
                   RunCounters.ListedCounts[ThisCommentKind] +
                   RunCounters.ListedCounts[OtherCommentKind];
  char line[SummaryLineSize];
  snprintf(line, sizeof line,
           "\r%" PRId32 " file%s listed: %" PRId32 " no comment, %" PRId32 " this comment, %" PRId32
           " other, %" PRId32 " marked.\r\n",
           listed, Plural(listed), RunCounters.ListedCounts[NoCommentKind],
           RunCounters.ListedCounts[ThisCommentKind], RunCounters.ListedCounts[OtherCommentKind],
           RunCounters.ListedMarkedCount);
  PrintClosingLine(line);
  if (RunCounters.ProblemCount != 0 || RunCounters.OtherErrorCount != 0) {
    FormatProblemLine(RunCounters.ProblemCount, RunCounters.OtherErrorCount, line, sizeof line);
    PrintClosingLine(line);
  }
}
