#include "run/driver.h"

#include <cstring>
#include <string>

#include "brand/journal.h"
#include "brand/mark.h"
#include "brand/undo.h"
#include "brand/walk.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_path.h"
#include "report/console.h"
#include "report/dry_run_text.h"
#include "report/log.h"
#include "report/presentation.h"
#include "report/run_lines.h"
#include "report/run_report.h"
#include "report/strip_list_text.h"
#include "report/summary.h"
#include "report/timer.h"
#include "report/undo_lines.h"
#include "run/comment_file.h"
#include "run/long_options.h"
#include "run/options.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

void CopyBounded(const char* from, char* to, int size) {
  int i = 0;
  for (; i + 1 < size && from[i] != '\0'; ++i) to[i] = from[i];
  to[i] = '\0';
}

void ShowAbort() {
  ShowAbortLine();
  // Takes the key that stopped the walk, if one is waiting; a stop signal
  // leaves none, and the read never waits.
  (void)ReadKey();
}

// Every way out: the log written, the screen and the terminal as found.
// The status is given only with --exit-codes.
int EndRun(ExitStatus status) {
  LogFlush();
  ConsoleFinish();
  KeyboardRestore();
  return RunSettings.ExitCodes ? status : 0;
}

// --version is looked for on the command line before anything else runs,
// so that it prints one line and touches nothing: no banner, no terminal
// query, no log, no probe.
bool AsksForVersion(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "--version") == 0) return true;
  }
  return false;
}

// Takes back the run of the journal that --undo names.
int RunUndo() {
  int aborted = UndoJournal(RunSettings.UndoPath);
  if (aborted < 0) {
    ShowCommandHint();
    return EndRun(RunNotStarted);
  }
  if (aborted) ShowAbort();
  PrintUndoSummary();
  ClearToLineEnd();
  if (aborted) return EndRun(WalkStopped);
  return EndRun(UndoCounters.NotRestoredCount > 0 ? ArchivesFailed : RunCompleted);
}

}  // namespace

int StartUp(int argc, const char* const* argv, const char* const* envp) {
  const char* argv0 = argc > 0 && argv != nullptr ? argv[0] : nullptr;
  if (GetProgramPath(argv0, RunSettings.ProgramPath, sizeof RunSettings.ProgramPath) != 0) {
    RunSettings.ProgramPath[0] = '\0';  // the lookup beside the program is then passed by
  }
  CopyBounded(DefaultStartPath, RunSettings.StartPath, sizeof RunSettings.StartPath);
  CopyBounded(DefaultCommentFileName, RunSettings.CommentFileName,
              sizeof RunSettings.CommentFileName);
  ShowBanner();
  if (DetectLogOutput()) WriteLogStartLine();
  std::string arguments;
  int errors = ParseArguments(argc, argv, envp, &arguments);
  if (errors == ShowedHelp) return ShowedHelp;
  // An undo takes its comment from the journal.
  if (RunSettings.UndoPath[0] != '\0') return errors;
  // A strip has no comment; a list compares with one only where it finds it.
  if (CommentText.Length == 0 && errors == 0 && !RunSettings.Strip) {
    if (RunSettings.List) {
      LoadDefaultCommentWhereFound();
    } else {
      errors += LoadDefaultComment();
    }
  }
  // A dry run and a list make no probe file: they write nothing anywhere.
  // A strip writes no mark and reads none.
  if (!RunSettings.DryRun && !RunSettings.List && !RunSettings.Strip) ProbeMarkKept();
  // The report comes first: a report that cannot be made leaves no
  // journal behind.
  if (errors == 0 && RunSettings.ReportPath[0] != '\0')
    errors += OpenRunReport(RunSettings.ReportPath);
  if (errors == 0 && RunSettings.JournalPath[0] != '\0') {
    errors += OpenJournal(RunSettings.JournalPath, arguments.c_str());
  }
  return errors;
}

int RunKestovan(int argc, const char* const* argv, const char* const* envp) {
  if (AsksForVersion(argc, argv)) return WriteVersionLine() == 0 ? 0 : 1;
  FillClosedInputAndConsole();
  IgnoreWriteSignals();
  RaiseDescriptorLimit();
  // The keyboard comes first: the console may ask the terminal where its
  // cursor is, and a key typed ahead must not be lost in that answer.
  KeyboardStart();
  ConsoleStartup();
  int errors = StartUp(argc, argv, envp);
  if (errors == ShowedHelp) return EndRun(RunCompleted);
  if (errors != 0) {
    ShowCommandHint();
    return EndRun(RunNotStarted);
  }
  if (RunSettings.UndoPath[0] != '\0') return RunUndo();
  PrintHeaderLine();
  Timer(StartTimer);
  int aborted = WalkDirectory(RunSettings.StartPath);
  if (aborted) ShowAbort();
  // Only a run that walked its whole tree closes its journal with the
  // closing record; an undo tells a stopped or killed run by its lack.
  if (!aborted && FinishJournal() != 0) ++RunCounters.OtherErrorCount;
  int elapsed = Timer(StopTimer);
  if (RunSettings.List) {
    PrintListSummary();
  } else if (RunSettings.Strip) {
    PrintStripSummary(elapsed);
  } else if (RunSettings.DryRun) {
    PrintDryRunSummary(elapsed);
  } else {
    PrintSummary(elapsed);
  }
  ClearToLineEnd();
  CloseJournal();
  FinishRunReport(elapsed, aborted != 0);
  if (aborted) return EndRun(WalkStopped);
  bool failed = RunCounters.ProblemCount > 0 || RunCounters.OtherErrorCount > 0;
  return EndRun(failed ? ArchivesFailed : RunCompleted);
}
