#pragma once

// The outcome of branding one archive.
enum BrandResult {
  Branded = 0,
  OpenFailed = 1,
  NotZipArchive = 2,
  ReadFailed = 3,
  EndRecordNotFound = 4,
  WriteFailed = 5,
  // --strip: the comment was removed.
  Stripped = 6,
  // The archive carries the run's comment already, with nothing after it
  // (--skip-same, and --strip for one without a comment): passed by as a
  // marked archive is, with no line and no count.
  SameComment = 7,
  // The run's own journal: passed by without a word and not counted.
  OwnJournal = 8,
  // --areas: the archive's area has no usable comment; it is not opened.
  AreaRefused = 9,
};
