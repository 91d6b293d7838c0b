/*
 * Defines readdir, readdir64 and closedir in the test program itself, in front of the C library's,
 * and reaches the real ones through dlsym with RTLD_NEXT. Armed, a read finds out its directory's
 * path, and a listing of the watched directory gets its share of entries and then EIO. Lock guards
 * the settings and tallies, while the atomic Armed lets unarmed calls pass without taking it.
 */
#include "support/failing_readdir.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::atomic<bool> Armed{false};
std::mutex Lock;
std::string Ending;
int Entries = 0;
int Failed = 0;
std::map<DIR*, int> Delivered;  // per listing of a watched directory

// The caller holds Lock, since Ending is read here. readlink writes no terminating zero, so the
// name is built from the returned length.
bool Watched(DIR* directory) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(directory));
  char path[PATH_MAX];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0) return false;
  std::string name(path, static_cast<size_t>(length));
  return name.size() >= Ending.size() &&
         name.compare(name.size() - Ending.size(), Ending.size(), Ending) == 0;
}

// Whether this call is to fail; counts a delivered entry otherwise.
bool FailsNow(DIR* directory) {
  if (!Armed.load()) return false;
  std::lock_guard<std::mutex> hold(Lock);
  if (!Watched(directory)) return false;
  // A listing seen for the first time starts at 0. With Entries 2, calls one and two pass, and the
  // third and later ones fail.
  int& delivered = Delivered[directory];
  if (delivered < Entries) {
    ++delivered;
    return false;
  }
  ++Failed;
  return true;
}

template <class Entry>
Entry* Next(const char* name, DIR* directory) {
  using Call = Entry* (*)(DIR*);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
  if (FailsNow(directory)) {
    errno = EIO;
    return nullptr;
  }
  return real(directory);
}

}  // namespace

extern "C" struct dirent* readdir(DIR* directory) {
  return Next<struct dirent>("readdir", directory);
}

extern "C" struct dirent64* readdir64(DIR* directory) {
  return Next<struct dirent64>("readdir64", directory);
}

extern "C" int closedir(DIR* directory) {
  using Call = int (*)(DIR*);
  static Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "closedir"));
  if (Armed.load()) {
    std::lock_guard<std::mutex> hold(Lock);
    // Forgotten before the real close, because a later opendir may get the same address and would
    // inherit the old tally.
    Delivered.erase(directory);
  }
  return real(directory);
}

void FailReaddirAfter(const std::string& ending, int entries) {
  std::lock_guard<std::mutex> hold(Lock);
  Ending = ending;
  Entries = entries;
  Failed = 0;
  Delivered.clear();
  Armed.store(true);
}

void StopFailingReaddir() {
  Armed.store(false);
  std::lock_guard<std::mutex> hold(Lock);
  Delivered.clear();
}

int FailedReaddirs() {
  std::lock_guard<std::mutex> hold(Lock);
  return Failed;
}
