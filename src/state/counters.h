#pragma once

#include <cstdint>

// The run's counters: zero at start, only ever growing.
struct RunCountersRecord {
  int32_t BrandedCount = 0;
  int64_t BrandedKilobytes = 0;
  int32_t ProblemCount = 0;     // results 2 and 4
  int32_t OtherErrorCount = 0;  // results 1, 3 and 5; unreadable directories
  // --list: the archives listed, by what they carry (ListedKind), and the
  // marked ones among them.
  int32_t ListedCounts[3] = {0, 0, 0};
  int32_t ListedMarkedCount = 0;
};
// The run's counts: a named shared record of the program, one per process,
// kept by the lines that show the results (on the showing thread alone).
extern RunCountersRecord RunCounters;

// The undo's counters, by the kind of its result.
struct UndoCountersRecord {
  int RestoredCount = 0;
  int AlreadyCount = 0;
  int NotRestoredCount = 0;
};
// The undo's counts: a named shared record of the program, one per
// process, kept by the undo's lines.
extern UndoCountersRecord UndoCounters;
