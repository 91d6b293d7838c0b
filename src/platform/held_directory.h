#pragma once

#include <cstddef>

#include "platform/file_handle.h"
#include "platform/limits.h"

// What a directory handle holds on POSIX, between the search that opens
// the directory and the file opens in it: the open directory and the
// prefix it was searched by (its path and a '/').
struct HeldDirectory {
  int Descriptor;
  char Prefix[PathBufferSize];
  size_t PrefixLength;
};

// Where an open of path, an entry of directory, is made: the directory's
// descriptor, *name set to the entry's name, when path is the directory's
// prefix and then one name; else AT_FDCWD, *name the whole path.
int DirectoryFor(DirectoryHandle directory, const char* path, const char** name);
