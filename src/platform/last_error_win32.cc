#include <stdio.h>

#include "platform/last_error.h"
#include "platform/windows_host.h"

namespace {

// Each thread words its own errors.
thread_local char error_text[512];

}  // namespace

// The system's message for the last error, without its closing full stop
// and line end, as the other log lines have none.
const char* LastErrorText() {
  DWORD error = GetLastError();
  wchar_t message[256];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, message, 256, nullptr);
  while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' ||
                        message[length - 1] == L' ' || message[length - 1] == L'.')) {
    --length;
  }
  if (length == 0 ||
      Utf8FromWide(message, static_cast<int>(length), error_text, sizeof error_text) < 0) {
    snprintf(error_text, sizeof error_text, "Error %lu", static_cast<unsigned long>(error));
  }
  return error_text;
}
