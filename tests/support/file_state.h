#pragma once

#include <cstdint>
#include <string>

// What a file is as the program may leave it: its bytes, its last-write
// and change times to the nanosecond and its permission bits. Equal states
// have the same bytes, last-write time and bits (the change time moves
// with any change of the inode, so a test compares it on its own).
struct FileState {
  std::string bytes;
  int64_t seconds = 0;
  long nanoseconds = 0;
  int64_t change_seconds = 0;
  long change_nanoseconds = 0;
  unsigned mode = 0;
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && seconds == o.seconds && nanoseconds == o.nanoseconds &&
           mode == o.mode;
  }
};

// The state of path, not following a link; an empty state where it is not.
FileState StateOf(const std::string& path);
