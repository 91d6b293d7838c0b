#include "report/console_text.h"

const char* ConsoleNameText(const char* name, char* out, int size) {
  int i = 0;
  for (; i + 1 < size && name[i] != '\0'; ++i) out[i] = name[i];
  if (size > 0) out[i] = '\0';
  return out;
}
