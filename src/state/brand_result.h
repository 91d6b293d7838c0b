#pragma once

// The outcome of branding one archive.
enum BrandResult {
  Branded = 0,
  OpenFailed = 1,
  NotZipArchive = 2,
  ReadFailed = 3,
  EndRecordNotFound = 4,
  WriteFailed = 5,
  // The run's own journal: passed by without a word and not counted.
  OwnJournal = 6,
};
