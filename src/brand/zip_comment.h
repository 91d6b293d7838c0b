#pragma once

#include <cstdint>

#include "brand/brand_result.h"

constexpr int BlockBufferSize = 24576;
extern unsigned char BlockBuffer[BlockBufferSize];

// Brands one archive: replaces the comment of its end record with
// CommentText, cuts the file right after it and marks its last-write time
// with date and MarkTime(time). size, date, time and attributes are the
// entry's values as listed; size is not used here, as the search goes by
// the size measured on the open file.
//
// The tail is read backwards in blocks of RunSettings.Bufstep bytes into
// BlockBuffer, as far as whole blocks fit in the tail image of
// 24560 - L bytes (L the comment's length); a file no longer than one block
// is read whole, once. The end record is the signature nearest the end
// whose 22 bytes lie inside the file and whose central directory ends where
// it begins, or that follows a Zip64 end locator; a signature inside an old
// comment is passed over.
//
// With RunSettings.IgnoreAttrib a read-only archive is made writable for
// the call and read-only again afterwards, whatever the result.
//
// OpenFailed is an archive that is refused (read-only, locked, no
// permission); one that cannot be opened because the process has no
// descriptor or memory left is ReadFailed.
//
// Any result but Branded leaves the archive as it was, its bytes, length
// and time. WriteFailed means the rewrite or the cut failed: the bytes it
// reached and the old length are put back and no mark is written, though
// a write that got partway has moved the last-write time.
BrandResult BrandArchive(const char* path, int64_t size, uint16_t date,
                         uint16_t time, uint8_t attributes);
