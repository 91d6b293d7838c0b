#include "report/progress.h"

#include "platform/limits.h"
#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "state/counters.h"

void ShowProgress() {
  ConsoleHold();
  SetTextColor(Yellow);
  ConsolePrint("\rProcessed: %d", RunCounters.BrandedCount);
  SetTextColor(NormalColor);
  ClearToLineEnd();
  ConsoleRelease();
}

void ShowScanning(const char* directory) {
  ConsoleHold();
  SetTextColor(Yellow);
  ConsolePrint("\rProcessed: %d", RunCounters.BrandedCount);
  // The directory as console text: one byte per character, so never
  // longer than the path it comes from.
  char shown[PathBufferSize];
  ConsolePrint(". Scanning: %s", ConsoleNameText(directory, shown, sizeof shown));
  SetTextColor(NormalColor);
  ClearToLineEnd();
  ConsoleRelease();
}
