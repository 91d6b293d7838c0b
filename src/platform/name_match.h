#pragma once

#include <cstddef>

// True when the name's last suffix_length bytes are suffix, ASCII letters
// in either case (the search's "*.zip" rule on every host).
inline bool EndsWithIgnoringCase(const char* name, size_t length, const char* suffix,
                                 int suffix_length) {
  if (length < static_cast<size_t>(suffix_length)) return false;
  const char* tail = name + length - suffix_length;
  for (int i = 0; i < suffix_length; ++i) {
    char a = tail[i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
