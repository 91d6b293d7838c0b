#include "brand/zip_comment.h"

unsigned char BlockBuffer[BlockBufferSize];

BrandResult BrandArchive(const char*, int64_t, uint16_t, uint16_t, uint8_t) {
  return OpenFailed;
}
