/*
 * Gives the run and undo counters their storage, starting at zero.
 */
#include "state/counters.h"

RunCountersRecord RunCounters;
UndoCountersRecord UndoCounters;
