#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "platform/file_handle.h"
#include "state/brand_result.h"

// What BrandArchive would answer for the archive, found without writing
// anything: the archive is opened for reading only (its access time left
// alone where the host allows), never made writable and never kept
// locked. It is taken through the writer's own header test and end record
// search, then through what stands in the way of the rewrite: the
// read-only attribute (without /I; with /I only where this user may lift
// it), no write permission for this user, an immutable or append-only
// flag, a lock held by another process, a last-write time this user may
// not set (OpenFailed, with the writer's RefusedBecause), and a file size
// limit the new record would pass or a disk without room for it
// (WriteFailed). Branded means it would be branded; SameComment that a
// run passes it by (--skip-same, --strip).
BrandResult CheckArchive(const char* path, int64_t size, uint16_t date, uint16_t time,
                         uint8_t attributes);
// CheckArchive in work bytes of its own for the call, path opened as it
// is; CheckArchiveIn in the given ones, which no other call uses
// meanwhile, for path, an entry of directory (its listing's), opened there.
struct BrandWork;
BrandResult CheckArchiveIn(BrandWork* work, DirectoryHandle directory, const char* path,
                           int64_t size, uint16_t date, uint16_t time, uint8_t attributes);

// The files with more than one name (hard links) that a dry run said
// would be branded, by device and inode: CheckArchiveIn keeps them in the
// work's Predicted when it has one. The serial walk owns one for its walk
// and lends it to its work bytes, so what one walk predicts holds for it
// alone; the parallel walk keeps none.
struct PredictedLinks {
  std::set<std::pair<uint64_t, uint64_t>> Files;
};
// Whether path names a file that predicted holds (nullptr: none), said
// to be branded under another name: the serial run marks it there, and
// passes this name by as marked. Never with /R or /T, which brand every
// name.
bool PredictedUnderAnotherName(const PredictedLinks* predicted, const char* path);
