#pragma once

// The outcome of putting one archive back as a journal holds it.
enum UndoResult {
  Restored = 0,
  AlreadyAsBefore = 1,
  ChangedSinceRun = 2,
  RestoreNotFound = 3,
  RestoreDenied = 4,
  RestoreReadFailed = 5,
  RestoreWriteFailed = 6,
};
