#include "support/descriptors.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

int OpenDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) listing = opendir("/dev/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (readdir(listing) != nullptr) ++count;
  closedir(listing);
  return count;
}

int OpenDirectoryDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int own = dirfd(listing);
  int count = 0;
  while (struct dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == own) continue;
    // By the descriptor's name, not the descriptor: another thread may
    // close it at any moment, and a look by name is no use of it.
    std::string name = std::string("/proc/self/fd/") + entry->d_name;
    struct stat status;
    if (stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) ++count;
  }
  closedir(listing);
  return count;
}
