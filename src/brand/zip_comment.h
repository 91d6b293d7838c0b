#pragma once

#include <cstdint>

#include "brand/brand_result.h"

constexpr int BlockBufferSize = 24576;
extern unsigned char BlockBuffer[BlockBufferSize];

// Brands one archive: replaces the comment of its end record with
// CommentText, cuts the file right after it and marks its last-write time.
// size, date, time and attributes are the entry's values as listed. Any
// result but Branded leaves the archive as it was.
BrandResult BrandArchive(const char* path, int64_t size, uint16_t date,
                         uint16_t time, uint8_t attributes);
