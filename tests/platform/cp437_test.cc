// The code page 437 table against an independent one: Python's cp437
// codec, byte by byte over the upper half (where a typo shows a name like
// "Åsa.zip" as "?sa.zip").

#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string Utf8(uint32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

TEST(Cp437Test, UpperHalfMatchesPythonsCodec) {
  if (RunShell("command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed";
  // One line per byte: the byte and its code point, both in hex.
  std::string table = ShellOutput(
      "python3 -c \"for b in range(0x80, 0x100): "
      "print('%02X %04X' % (b, ord(bytes([b]).decode('cp437'))))\"");
  std::istringstream lines(table);
  int checked = 0;
  unsigned byte = 0;
  unsigned code_point = 0;
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_EQ(std::sscanf(line.c_str(), "%X %X", &byte, &code_point), 2) << line;
    SCOPED_TRACE(line);
    EXPECT_EQ(std::string(Cp437Glyph(static_cast<unsigned char>(byte))), Utf8(code_point));
    EXPECT_EQ(Cp437FromCodePoint(code_point), static_cast<int>(byte));
    ++checked;
  }
  EXPECT_EQ(checked, 128);
}

}  // namespace
