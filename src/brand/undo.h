#pragma once

#include "state/undo_result.h"

// Takes back the run that a journal was kept for. From the journal's last
// whole entry to its first, each archive is put back (its bytes from the
// end record on, its length, last-write time to the nanosecond and mode)
// when it is still as that run left it: the same file, and from the end
// record on either the record and comment the run wrote, or one of the
// two in-between states a stop between a write and its cut leaves.
// From version 2 on, an archive whose tail is the run's must also have
// the time the run's rewrite left, or one from the run's start on (a stop
// between the write and the mark). Anything else is left alone and
// reported. The mode given back never has a bit the file lacks now
// (RestorableMode), and nothing is written to an archive whose time and
// mode this user cannot set (MaySetTimes, MayChangeMode).
//
// The journal is read only when this user can trust it (OpenJournalToTrust).
// An entry whose checksum fails is reported as damaged and counted as not
// restored, and the whole records after it are still undone; damage that
// leaves the rest unreadable is reported once, and reading stops there. An
// entry cut short at the journal's end (a run stopped while writing it) is
// passed by, as its archive was never touched, with a note; so is the lack
// of the closing record of a version 2 journal. Each archive gets a line on
// the console and in the log; a key or stop signal ends the undo after the
// archive in hand, and an undo run again passes by what is already put
// back.

// Reads the journal and undoes its run, writing the header and a line per
// archive. -1 when the journal cannot be read, is not trusted or is none
// (an error line says so); else 1 when a key or stop signal ended it early,
// 0 otherwise.
int UndoJournal(const char* journal_path);
