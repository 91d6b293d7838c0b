/*
 * Implements the host file helpers with POSIX calls. The queries about a file go through StatusOf,
 * which takes a fresh lstat each time, so nothing is cached between a change and the next look.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/host_files.h"

namespace {

struct stat StatusOf(const std::string& path) {
  // EXPECT_EQ records a failure but goes on, so the zeroed structure gives callers defined values:
  // size 0, time 0, no permission bits.
  struct stat status = {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status;
}

}  // namespace

struct timespec WriteTimeOf(const std::string& path) {
  return StatusOf(path).st_mtim;
}

void SetWriteTime(const std::string& path, int64_t seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time alone; only the second entry, the last-write time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

int64_t FileSizeOf(const std::string& path) { return StatusOf(path).st_size; }

bool IsReadOnlyFile(const std::string& path) { return (StatusOf(path).st_mode & S_IWUSR) == 0; }

bool SetReadOnlyFile(const std::string& path, bool read_only) {
  return chmod(path.c_str(), read_only ? 0444 : 0644) == 0;
}

unsigned PermissionsOf(const std::string& path) { return StatusOf(path).st_mode & 07777; }

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) == nullptr ? std::string() : std::string(buffer);
}

bool ChangeDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

bool RealReadersRun() { return true; }
