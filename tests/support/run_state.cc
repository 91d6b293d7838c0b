/*
 * Overwrites the program's globals one at a time, so a new process-wide record needs its own line
 * here, or the value one test leaves in it reaches the next.
 */
#include "support/run_state.h"

#include "brand/exclusions.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "report/console.h"
#include "report/log.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "state/stop.h"

void ResetRunState() {
  RunSettings = {};
  ClearExclusions();
  CommentText = {};
  RunCounters = {};
  AbortRequested = 0;
  LogActive = 0;
  TEST_LogDiscard();
  UseScreen(nullptr);
  ConsoleStartupOn(nullptr);
  TextAttribute = 0x07;
  UseFiles(nullptr);
  UseKeyboard(nullptr);
  UseClock(nullptr);
}
