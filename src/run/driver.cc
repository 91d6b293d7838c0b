#include "run/driver.h"

int StartUp(int, const char* const*, const char* const*) { return 0; }
int RunKestovan(int, const char* const*, const char* const*) { return 0; }
void ComposeHeaderLine(const char*, char* out, int size) {
  if (size > 0) out[0] = '\0';
}
