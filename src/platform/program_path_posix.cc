/*
 * Asks the host for the running program's path and resolves argv0 when that gives nothing;
 * CopyPath hands over the result whole or fails.
 */
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "platform/program_path.h"

namespace {

int CopyPath(const char* from, char* path, int size) {
  size_t length = strlen(from);
  if (length + 1 > static_cast<size_t>(size)) return -1;
  memcpy(path, from, length + 1);
  return 0;
}

}  // namespace

int GetProgramPath(const char* argv0, char* path, int size) {
  char found[PATH_MAX];
#ifdef __APPLE__
  uint32_t found_size = sizeof found;
  if (_NSGetExecutablePath(found, &found_size) == 0) {
    char resolved[PATH_MAX];
    if (realpath(found, resolved) != nullptr) return CopyPath(resolved, path, size);
    return CopyPath(found, path, size);
  }
#else
  // readlink writes no NUL, so one byte is held back for it.
  ssize_t length = readlink("/proc/self/exe", found, sizeof found - 1);
  if (length > 0) {
    found[length] = '\0';
    return CopyPath(found, path, size);
  }
#endif
  // realpath does not search PATH: a bare command name resolves against the current directory.
  if (argv0 != nullptr && realpath(argv0, found) != nullptr) {
    return CopyPath(found, path, size);
  }
  return -1;
}
