#include "report/dry_run_text.h"

#include <string.h>

#include "report/summary.h"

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
  PrintSummaryLines(elapsed, "would be ", "\rNo files would be branded! ");
}
