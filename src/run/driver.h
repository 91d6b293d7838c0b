#pragma once

// Start-up: program path, defaults, banner, log start line, arguments,
// default comment, probe. Returns the number of errors counted, or
// ShowedHelp when the help screen was shown (nothing after it has run).
int StartUp(int argc, const char* const* argv, const char* const* envp);
// One whole run from start-up to the summary: the hint instead of the walk
// after start-up errors. Every way out writes out the log and gives the
// screen and the terminal back. Returns the exit status: 0 without
// --exit-codes, else the highest of these that applies.
enum ExitStatus {
  RunCompleted = 0,    // every archive handed on branded or passed by
  RunNotStarted = 1,   // an argument or comment file error
  ArchivesFailed = 2,  // an archive with any result but Branded, or another error
  WalkStopped = 3,     // a key or a stop signal ended the walk
};
int RunKestovan(int argc, const char* const* argv, const char* const* envp);
