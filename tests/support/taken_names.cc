/*
 * Pairs a table of planters with a textual record: a caller plants an entry, takes its
 * EntryRecord, lets the program run and compares a second record with the first. Planting dates
 * entries back as its last step, because a fresh write time could hide a later write. Records are
 * plain strings, so a mismatch shows both states in full.
 */
#include "support/taken_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// A time well in the past, so that a write now would show.
void DateBack(const std::string& path) {
  // The first element is the access time, the second the write time.
  struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
  // Without AT_SYMLINK_NOFOLLOW a link would pass the date on to its target, and a dangling one
  // would fail here.
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

void PlantFile(const std::string& path, mode_t mode) {
  WriteFile(path, "a file of the user's own\n");
  // The mode comes after the write, since a file of mode 0444 or 0 could not be opened for writing
  // by an ordinary user, and chmod is not subject to the umask.
  ASSERT_EQ(0, chmod(path.c_str(), mode));
  DateBack(path);
}

const std::vector<TakenKind> Kinds = {
    {"plain file", [](const std::string& path, const std::string&) { PlantFile(path, 0644); }},
    {"read-only file", [](const std::string& path, const std::string&) { PlantFile(path, 0444); }},
    {"file of mode 0", [](const std::string& path, const std::string&) { PlantFile(path, 0); }},
    {"FIFO",
     [](const std::string& path, const std::string&) {
       ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
       DateBack(path);
     }},
    {"link to a file",
     [](const std::string& path, const std::string& elsewhere) {
       PlantFile(elsewhere + "/target", 0644);
       ASSERT_EQ(0, symlink((elsewhere + "/target").c_str(), path.c_str()));
       DateBack(path);
     }},
    {"dangling link",
     [](const std::string& path, const std::string& elsewhere) {
       ASSERT_EQ(0, symlink((elsewhere + "/never-made").c_str(), path.c_str()));
       DateBack(path);
     }},
    {"hard link",
     [](const std::string& path, const std::string& elsewhere) {
       PlantFile(elsewhere + "/shared", 0644);
       // Both names share one inode, so the date PlantFile gave the first holds for this one too.
       ASSERT_EQ(0, link((elsewhere + "/shared").c_str(), path.c_str()));
     }},
    {"directory",
     [](const std::string& path, const std::string&) {
       MakeDirectory(path);
       WriteFile(path + "/inside", "kept\n");
       // Dated last, because creating the file inside updates the directory's own write time.
       DateBack(path);
     }},
};

std::string TimeText(const struct timespec& t) {
  return std::to_string(static_cast<long long>(t.tv_sec)) + "." + std::to_string(t.tv_nsec);
}

}  // namespace

const std::vector<TakenKind>& TakenKinds() { return Kinds; }

std::string EntryRecord(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "missing";
  // The status-change time cannot be set through utimensat, so a write whose time was put back
  // afterwards still shows.
  std::string record =
      "mode " + std::to_string(status.st_mode) + " size " + std::to_string(status.st_size) +
      " links " + std::to_string(status.st_nlink) + " inode " + std::to_string(status.st_ino) +
      " written " + TimeText(status.st_mtim) + " changed " + TimeText(status.st_ctim);
  if (S_ISLNK(status.st_mode)) {
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating null, so the length bounds the text.
    std::string to = length < 0 ? "?" : std::string(target, static_cast<size_t>(length));
    record += " to " + to + " (" + EntryRecord(to) + ")";
  } else if (S_ISREG(status.st_mode)) {
    // Root reads even a file of mode 0.
    int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string bytes;
    if (file >= 0) {
      bytes = ReadRest(file);
      close(file);
    }
    record += " bytes " + bytes;
  } else if (S_ISDIR(status.st_mode)) {
    // An entry added or removed beside "inside" shows in the directory's write time.
    record += " holds (" + EntryRecord(path + "/inside") + ")";
  }
  return record;
}
