#include "brand/journal_format.h"

namespace {

// The tables of the checksum (the ZIP one, reflected 0xEDB88320), made
// when the program is built: Tables[0] is the byte-wise table, and
// Tables[k] carries a byte k places further through the others, so that
// eight bytes go at a time.
struct Crc32Tables {
  uint32_t Table[8][256];
};

constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables.Table[0][n] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t before = tables.Table[k - 1][n];
      tables.Table[k][n] = tables.Table[0][before & 0xFF] ^ (before >> 8);
    }
  }
  return tables;
}

constexpr Crc32Tables Tables = MakeCrc32Tables();

}  // namespace

uint32_t Crc32(const unsigned char* bytes, size_t count) {
  const auto& table = Tables.Table;
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint32_t low =
        crc ^
        (static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
         static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
    crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
          table[4][low >> 24] ^ table[3][bytes[i + 4]] ^ table[2][bytes[i + 5]] ^
          table[1][bytes[i + 6]] ^ table[0][bytes[i + 7]];
  }
  for (; i < count; ++i) crc = table[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutLittle32(unsigned char* at, uint32_t value) {
  // 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutLittle64(unsigned char* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLittle32(const unsigned char* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

uint64_t GetLittle64(const unsigned char* at) {
  uint64_t value = 0;
  // Starts from the last byte, the most significant, so at[0] ends up lowest.
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
