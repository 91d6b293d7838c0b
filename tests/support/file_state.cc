/*
 * Takes a snapshot of one path, with times and mode from lstat and the bytes from ReadFile, for
 * comparing before and after.
 */
#include "support/file_state.h"

#include <sys/stat.h>

#include "support/temp_dir.h"

FileState StateOf(const std::string& path) {
  FileState state;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return state;
  state.bytes = ReadFile(path);
  state.seconds = status.st_mtim.tv_sec;
  state.nanoseconds = status.st_mtim.tv_nsec;
  state.change_seconds = status.st_ctim.tv_sec;
  state.change_nanoseconds = status.st_ctim.tv_nsec;
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits.
  state.mode = status.st_mode & 07777;
  return state;
}
