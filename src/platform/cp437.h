#pragma once

#include <cstdint>

// The code page 437 glyph of every byte, as UTF-8 (at most 3 bytes and a
// NUL). Byte 0 is a blank.
const char* Cp437Glyph(unsigned char byte);

// The byte whose glyph is the code point, or -1 when the code page lacks
// it. The code points 0-31 and 127 map to themselves.
int Cp437FromCodePoint(uint32_t code_point);
