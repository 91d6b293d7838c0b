#pragma once

#include <cstdint>

#include "platform/file_facts.h"
#include "state/brand_result.h"

// The report of --report FILE: besides the console and the log, one JSON
// object a line (JSON Lines) in a new FILE, written by the thread that
// shows, in the walk's order:
//   {"type":"archive", ...}    one per archive that gets a result (shown or
//                              not: without /V a success has no line but
//                              has its object);
//   {"type":"directory", ...}  one per directory that could not be read;
//   {"type":"run", ...}        the last, with the run's counters and times.
// A name that is not valid UTF-8 is written with every byte that does not
// belong to a valid sequence as U+FFFD, and its exact bytes in a field of
// its own, the name's field with "_hex" after it, as lowercase hex.
// The fields are listed in the manual page.

struct AreaComment;
struct ListedComment;

// What a run learns of one archive for its report: the file's facts
// before the step and after it (identity, size, last-write time to the
// nanosecond), when they could be had, and the comment length the end
// record gave before the step and gives after it (-1: not known, as the
// record was not found).
struct ArchiveFacts {
  bool HaveBefore = false;
  bool HaveAfter = false;
  FileFacts Before;
  FileFacts After;
  int CommentBefore = -1;
  int CommentAfter = -1;
};

// Creates the report at path (a new file; an existing one is never
// written). Reports its own error line; returns the errors counted (0 or
// 1).
int OpenRunReport(const char* path);
bool RunReportActive();
// The object of one archive at full_path (the path as the walk names it),
// with the result, the words its line has or would have, and what the
// step learnt (facts; listed with --list), and with --areas the walk path
// of its area's comment file (null for the run's comment).
void ReportArchiveObject(BrandResult result, const char* full_path, const ArchiveFacts* facts,
                         const ListedComment* listed, const AreaComment* area);
// The object of a directory that could not be read (its prefix).
void ReportDirectoryObject(const char* prefix);
// The last object, then the file is closed: the counters, the elapsed
// hundredths, the start and end in seconds since the epoch, whether a
// stop ended the walk. A write that fails shows one error line and counts
// an other error; nothing more is written after it.
void FinishRunReport(int elapsed_hundredths, bool stopped);
// Closes the report without the last object (tests).
void CloseRunReport();
