/*
 * Counts directory entries, "." and ".." and the listing's own descriptor included: compare two
 * results.
 */
#include "support/descriptors.h"

#include <dirent.h>

int OpenDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) listing = opendir("/dev/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (readdir(listing) != nullptr) ++count;
  closedir(listing);
  return count;
}
