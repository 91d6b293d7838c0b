#include "report/run_lines.h"

#include <stdio.h>
#include <string.h>

#include "platform/limits.h"
#include "platform/standard_output.h"
#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "report/dry_run_text.h"
#include "report/log.h"
#include "report/product.h"
#include "report/strip_list_text.h"
#include "state/comment_text.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

// The fixed pieces of the header line take under 80 bytes; the rest is
// room for the comment file name.
constexpr int HeaderLineSize = PathBufferSize + 128;

constexpr char AbortText[] = "Processing was aborted by user!";

}  // namespace

void ComposeHeaderLine(const char* comment_file_name, char* out, int size) {
  if (size <= 0) return;
  int written =
      snprintf(out, static_cast<size_t>(size), "\r\n%s ZIP files. Comment from %s%s%s%s\r\n",
               RunSettings.Reprocess ? "Reprocessing all" : "Processing new", comment_file_name,
               RunSettings.Bufstep != DefaultBufstep ? " (BS)" : "",
               RunSettings.OldTimeStamp ? " (OLD)" : "", RunSettings.IgnoreAttrib ? " (ATTR)" : "");
  // A cut line still ends in its line end.
  if (written >= size && size >= 3) {
    out[size - 3] = '\r';
    out[size - 2] = '\n';
  }
}

namespace {

// The run's header with name as the comment file's text: a strip's or a
// list's own, else the branding one; "Dry run: " in front where it applies.
void ComposeRunHeader(const char* name, char* line, int size) {
  bool own_words = RunSettings.Strip || RunSettings.List;
  if (own_words) {
    ComposeStripListHeader(name, line, size);
  } else {
    ComposeHeaderLine(name, line, size);
  }
  // A list is a look only already, and says so.
  if (RunSettings.DryRun && !RunSettings.List) PrefixDryRunHeader(line, size);
}

}  // namespace

void PrintHeaderLine() {
  char shown_name[PathBufferSize];
  ConsoleNameText(RunSettings.CommentFileName, shown_name, sizeof shown_name);
  char line[HeaderLineSize];
  ComposeRunHeader(shown_name, line, sizeof line);
  ConsolePrint("%s", line);
  if (LogActive) {
    char logged_name[PathBufferSize];
    LogNameText(RunSettings.CommentFileName, logged_name, sizeof logged_name);
    ComposeRunHeader(logged_name, line, sizeof line);
    LogPrint("%s", line);
  }
}

void ShowCommentUsed(const char* comment, int length) {
  if (length <= 0) return;
  if (length > CommentCapacity) length = CommentCapacity;
  if (RunSettings.Verbose) {
    // The whole comment and its line feed, so that it reaches the screen
    // in one write.
    char echo[CommentCapacity + 1];
    memcpy(echo, comment, static_cast<size_t>(length));
    echo[length] = '\n';
    ConsoleWrite(echo, length + 1);
  }
  if (LogActive) {
    LogPrint("Comment used: ");
    LogWrite(comment, length);
    LogPrint("\n");
  }
}

void LogArgumentString(const char* arguments) {
  if (!LogActive) return;
  LogPrint("Arguments passed: ");
  LogName(arguments);
  LogPrint("\n");
}

void ShowAbortLine() {
  SetTextColor(LightRed);
  ConsolePrint("\r%s", AbortText);
  // The walk's "Scanning" text can be longer than the abort text, so its remainder is cleared
  // while the cursor is still on that row.
  ClearToLineEnd();
  ConsolePrint("\r\n");
  SetTextColor(NormalColor);
  if (LogActive) LogPrint("\n%s\n", AbortText);
}

void ShowCommandHint() {
  ConsolePrint("\rType %s /? for a command summary.\r\n", ProductName);
  ClearToLineEnd();
}

int WriteVersionLine() {
  char line[64];
  int size = snprintf(line, sizeof line, "%s %s\n", ProductName, ProductVersion);
  // A result of 64 or more means the line was cut, and then nothing is written. The present name
  // and version take 15 bytes with the line feed.
  if (size < 0 || size >= static_cast<int>(sizeof line)) return -1;
  // A partial write counts as a failure too.
  return WriteStandardOutput(line, size) == size ? 0 : -1;
}
