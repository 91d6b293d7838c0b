#pragma once

#include "state/undo_result.h"

// Takes back the run that a journal was kept for. From the journal's last
// whole entry to its first, each archive is put back (its bytes from the
// end record on, its length, last-write time to the nanosecond and mode)
// when it is still as that run left it: the same file, and from the end
// record on either the record and comment the run wrote, or one of the
// two in-between states a stop between a write and its cut leaves.
// Anything else is left alone and reported. An entry whose checksum fails
// (a run stopped while writing it) and everything after it is passed by;
// its archive was never touched. Each archive gets a line on the console
// and in the log; a key or stop signal ends the undo after the archive in
// hand, and an undo run again passes by what is already put back.

// Reads the journal and undoes its run, writing the header and a line per
// archive. -1 when the journal cannot be read or is none (an error line
// says so); else 1 when a key or stop signal ended it early, 0 otherwise.
int UndoJournal(const char* journal_path);
