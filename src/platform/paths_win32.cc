#include <string.h>

#include "platform/paths.h"
#include "platform/windows_host.h"

namespace {

// Windows takes '/' inside a path as it takes '\'.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int MakeDirectoryPrefix(const char* directory, char* out, int size) {
  size_t length = strlen(directory);
  bool has_separator = length > 0 && IsSeparator(directory[length - 1]);
  size_t needed = length + (has_separator ? 0 : 1) + 1;
  if (size <= 0 || needed > static_cast<size_t>(size)) return -1;
  memcpy(out, directory, length);
  if (!has_separator) out[length++] = PathSeparator;
  out[length] = '\0';
  return static_cast<int>(length);
}

// The drive's colon ends a directory part too ("C:KESTOVAN.CMT").
const char* LastSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* c = path; *c != '\0'; ++c) {
    if (IsSeparator(*c) || *c == ':') last = c;
  }
  return last;
}

const char* DisplayName(const char* path) {
  const char* separator = strpbrk(path, "\\/");
  return separator != nullptr ? separator + 1 : path;
}

// No Windows path begins with a single '/', so there is nothing to ask.
TokenKind KindOfToken(const char* token) {
  return token[0] == '/' || token[0] == '-' ? SwitchToken : PathToken;
}

// The system's full-path rule: relative to the drive's current directory,
// "." and ".." resolved, '/' made '\'.
int AbsolutePath(const char* path, char* out, int size) {
  WidePath wide;
  if (!HostPath(path, &wide)) return -1;
  WidePath full;
  DWORD length = GetFullPathNameW(wide.Text, WidePathSize, full.Text, nullptr);
  if (length == 0 || length >= static_cast<DWORD>(WidePathSize)) return -1;
  return Utf8FromWide(full.Text, static_cast<int>(length), out, size) < 0 ? -1 : 0;
}
