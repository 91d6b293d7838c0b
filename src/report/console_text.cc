#include "report/console_text.h"

#include <stdint.h>

#include "platform/cp437.h"
#include "report/console.h"

namespace {

constexpr char Unshown = '?';

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at text: its length in bytes, and its code point
// or -1 when the bytes are not UTF-8 (then the length covers the lead byte
// and the continuation bytes that fit it, never a NUL).
int DecodeCharacter(const unsigned char* text, int32_t* code_point) {
  unsigned char lead = text[0];
  *code_point = -1;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int continuations = 0;
  uint32_t value = 0;
  unsigned char low = 0x80;  // range of the first continuation byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  for (int i = 1; i <= continuations; ++i) {
    unsigned char byte = text[i];
    bool fits = i == 1 ? byte >= low && byte <= high : IsContinuation(byte);
    if (!fits) return i;
    value = (value << 6) | (byte & 0x3F);
  }
  *code_point = static_cast<int32_t>(value);
  return continuations + 1;
}

char ShownByte(int32_t code_point) {
  if (code_point < 0) return Unshown;
  int byte = Cp437FromCodePoint(static_cast<uint32_t>(code_point));
  if (byte < 0 || IsConsoleControlByte(byte)) return Unshown;
  return static_cast<char>(byte);
}

}  // namespace

int ConsoleNameTextPart(const char* name, char* out, int size) {
  if (size <= 0) return 0;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(name);
  int used = 0;
  int written = 0;
  while (text[used] != '\0' && written + 1 < size) {
    int32_t code_point = 0;
    int length = DecodeCharacter(text + used, &code_point);
    out[written++] = ShownByte(code_point);
    used += length;
  }
  out[written] = '\0';
  return used;
}

const char* ConsoleNameText(const char* name, char* out, int size) {
  ConsoleNameTextPart(name, out, size);
  return out;
}
