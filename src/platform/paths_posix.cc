/*
 * Works on paths as bytes, with '/' as the one separator. Results go into the caller's buffer or
 * point into the caller's path. Only KindOfToken looks a path up on the host, and only
 * AbsolutePath reads the current directory.
 */
#include <string.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"

int MakeDirectoryPrefix(const char* directory, char* out, int size) {
  size_t length = strlen(directory);
  bool has_separator = length > 0 && directory[length - 1] == PathSeparator;
  // Counts the NUL and any added separator: "sub" needs 3 + 1 + 1 = 5 bytes.
  size_t needed = length + (has_separator ? 0 : 1) + 1;
  if (size <= 0 || needed > static_cast<size_t>(size)) return -1;
  memcpy(out, directory, length);
  if (!has_separator) out[length++] = PathSeparator;
  out[length] = '\0';
  return static_cast<int>(length);
}

const char* LastSeparator(const char* path) { return strrchr(path, PathSeparator); }

const char* DisplayName(const char* path) {
  const char* separator = strchr(path, PathSeparator);
  return separator != nullptr ? separator + 1 : path;
}

TokenKind KindOfToken(const char* token) {
  if (token[0] == '-') return SwitchToken;
  if (token[0] != '/') return PathToken;
  // A lone "/" never names the root: a slip must not walk the whole disk.
  if (token[1] == '\0') return SwitchToken;
  if (strchr(token + 1, '/') != nullptr) return PathToken;
  unsigned attributes = 0;
  if (QueryPathAttributes(token, &attributes) == 0) return PathToken;
  return SwitchIfInSwitchForm;
}

int AbsolutePath(const char* path, char* out, int size) {
  size_t length = strlen(path);
  if (path[0] == '/') {
    if (length + 1 > static_cast<size_t>(size)) return -1;
    memcpy(out, path, length + 1);
    return 0;
  }
  if (getcwd(out, static_cast<size_t>(size)) == nullptr) return -1;
  if (path[0] == '.' && path[1] == '/') path += 2, length -= 2;
  size_t at = strlen(out);
  // In the root directory getcwd gives "/", so at drops from 1 to 0 and "a" becomes "/a", not
  // "//a".
  if (at > 0 && out[at - 1] == '/') --at;
  // By now out holds the current directory, so this failure leaves it changed.
  if (at + 1 + length + 1 > static_cast<size_t>(size)) return -1;
  out[at] = '/';
  memcpy(out + at + 1, path, length + 1);
  return 0;
}
