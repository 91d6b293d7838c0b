#pragma once

#include "platform/limits.h"
#include "platform/paths.h"
#include "state/zip_format.h"

// StartPath starts as DefaultStartPath, the current directory and its
// separator.
static_assert(sizeof DefaultStartPath == 3);

struct RunSettingsRecord {
  int Reprocess = 0;
  int IgnoreAttrib = 0;
  int NoTimeStamp = 0;
  int OldTimeStamp = 0;
  int Verbose = 0;
  int Bufstep = DefaultBufstep;
  int StartPathGiven = 0;
  int ExitCodes = 0;  // --exit-codes: the exit status tells how the run went
  char StartPath[PathBufferSize] = {DefaultStartPath[0], DefaultStartPath[1]};
  char CommentFileName[PathBufferSize] = "KESTOVAN.CMT";
  char ProgramPath[PathBufferSize] = "";

  // The long options: a dry run, the journal to keep, the journal to undo
  // (empty when not given).
  int DryRun = 0;
  char JournalPath[PathBufferSize] = "";
  char UndoPath[PathBufferSize] = "";
  // --jobs: the threads that list and brand (1: the serial walk).
  int Jobs = 1;
  // --strip: every comment removed, no comment file; --skip-same: an
  // archive that carries the run's comment already is passed by; --reach
  // full: the end record is looked for as far back as a comment can
  // reach; --list: what every archive carries is shown, nothing written.
  int Strip = 0;
  int SkipSame = 0;
  int ReachFull = 0;
  int List = 0;
  // --areas: a directory below the start directory with its own comment
  // file starts an area with that comment.
  int Areas = 0;
  // --report: the JSON Lines file to create (empty when not given).
  char ReportPath[PathBufferSize] = "";
};

constexpr int LargestJobs = 64;
// The run's settings: a named shared record of the program, one per
// process, set at start-up (the parse, the mark probe) and only read while
// the walk runs, by every layer.
extern RunSettingsRecord RunSettings;

constexpr char DefaultCommentFileName[] = "KESTOVAN.CMT";
