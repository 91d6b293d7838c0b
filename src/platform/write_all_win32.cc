#include <io.h>

#include "platform/windows_host.h"
#include "platform/write_all.h"

namespace {

// The standard descriptors are the process's standard handles, as they
// are now (the C runtime's table may hold what they were at start).
HANDLE HandleOf(int descriptor) {
  switch (descriptor) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  }
}

}  // namespace

void WriteAllBytes(int descriptor, const char* bytes, int count) {
  HANDLE handle = HandleOf(descriptor);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (count > 0) {
    DWORD done = 0;
    if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &done, nullptr) || done == 0) return;
    bytes += done;
    count -= static_cast<int>(done);
  }
}
