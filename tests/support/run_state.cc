#include "support/run_state.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "report/console.h"
#include "report/log.h"
#include "report/results.h"
#include "run/comment_file.h"
#include "run/settings.h"

void ResetRunState() {
  RunSettings = {};
  CommentText = {};
  RunCounters = {};
  LogActive = 0;
  TEST_LogDiscard();
  UseScreen(nullptr);
  ConsoleStartupOn(nullptr);
  TextAttribute = 0x07;
  UseFiles(nullptr);
  UseKeyboard(nullptr);
  UseClock(nullptr);
}
