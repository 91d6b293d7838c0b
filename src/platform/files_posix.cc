#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/held_directory.h"
#include "platform/stamps.h"

namespace {

constexpr int NoFollowFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

int64_t ReadFully(int file, int64_t offset, void* bytes, int64_t count) {
  char* at = static_cast<char*>(bytes);
  int64_t done = 0;
  while (done < count) {
    ssize_t got = pread(file, at + done, static_cast<size_t>(count - done),
                        static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t WriteFully(int file, int64_t offset, const void* bytes, int64_t count) {
  const char* at = static_cast<const char*>(bytes);
  int64_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(file, at + done, static_cast<size_t>(count - done),
                         static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (put == 0) break;
    done += put;
  }
  return done;
}

unsigned AttributesOf(const struct stat& status, const char* path) {
  unsigned attributes = 0;
  if ((status.st_mode & S_IWUSR) == 0) attributes |= ReadOnlyAttribute;
  if (S_ISDIR(status.st_mode)) attributes |= DirectoryAttribute;
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' && c[1] != '\0') name = c + 1;
  }
  if (name[0] == '.' && name[1] != '\0' && name[1] != '/' &&
      !(name[1] == '.' && (name[2] == '\0' || name[2] == '/'))) {
    attributes |= HiddenAttribute;
  }
  return attributes;
}

struct PosixFileOps : FileOps {
  static bool LacksResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOLCK;
  }

  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override {
    ArchiveHandle archive;
    // O_NONBLOCK keeps a FIFO swapped in after the listing from hanging
    // the open; it does nothing to a regular file.
    const char* name;
    int in = DirectoryFor(directory, path, &name);
    int file = openat(in, name, O_RDWR | O_NONBLOCK | NoFollowFlags);
    if (file < 0) {
      archive.LackedResources = LacksResources(errno);
      return archive;
    }
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0) {
      close(file);
      return archive;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
      archive.LackedResources = LacksResources(errno);
      close(file);
      return archive;
    }
    // The last-write time comes from the status that the open reads anyway.
#ifdef __APPLE__
    const struct timespec& written = status.st_mtimespec;
#else
    const struct timespec& written = status.st_mtim;
#endif
    archive.File = file;
    archive.Size = static_cast<int64_t>(status.st_size);
    archive.WriteSeconds = static_cast<int64_t>(written.tv_sec);
    archive.WriteNanoseconds = static_cast<uint32_t>(written.tv_nsec);
    return archive;
  }

  int RestoreArchiveTime(const ArchiveHandle& archive) override {
    if (archive.File == NoFile) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(archive.WriteSeconds);
    times[1].tv_nsec = static_cast<long>(archive.WriteNanoseconds);
    return futimens(archive.File, times) == 0 ? 0 : -1;
  }

  FileHandle OpenToRead(const char* path) override {
    int file = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return file < 0 ? NoFile : file;
  }

  FileHandle CreateProbeFile(const char* path) override {
    // Only a new file: any entry already there, a link included, fails the
    // open and is left as it is.
    int file = open(path, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | NoFollowFlags, 0600);
    return file < 0 ? NoFile : file;
  }

  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override {
    return ReadFully(file, offset, bytes, count);
  }

  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    return WriteFully(file, offset, bytes, count);
  }

  int SetSize(FileHandle file, int64_t size) override {
    while (ftruncate(file, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return -1;
    }
    return 0;
  }

  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override {
    struct stat status;
    if (fstat(file, &status) != 0) return -1;
    StampFromHostTime(static_cast<int64_t>(status.st_mtime), date, time);
    return 0;
  }

  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override {
    return WriteTimeTo(file, HostTimeFromStamp(date, time));
  }

  // The archive keeps its own local day, also in a year that the date
  // word cannot hold: its time at the open still has it, as the rewrite
  // has moved the time since.
  int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) override {
    if (archive.File == NoFile) return -1;
    return WriteTimeTo(archive.File, StampedWriteTime(archive.WriteSeconds, date, time));
  }

  // Sets only the last-write time, to host (to the second).
  static int WriteTimeTo(FileHandle file, int64_t host) {
    // No stamp stands for the time -1 (the earliest is in 1979): the host
    // cannot hold this one, and the file keeps the time it has.
    if (host == -1) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(host);
    times[1].tv_nsec = 0;
    return futimens(file, times) == 0 ? 0 : -1;
  }

  int Close(FileHandle file) override { return close(file) == 0 ? 0 : -1; }

  int Delete(const char* path) override { return unlink(path) == 0 ? 0 : -1; }

  int QueryPathAttributes(const char* path, unsigned* attributes) override {
    struct stat status;
    if (stat(path, &status) != 0) return -1;
    *attributes = AttributesOf(status, path);
    return 0;
  }

  int SetPathAttributes(DirectoryHandle in, const char* path, unsigned attributes) override {
    // Like the archive's open: relative to the directory it is listed in.
    const char* name;
    int directory = DirectoryFor(in, path, &name);
    struct stat status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(status.st_mode)) return -1;
    mode_t mode = status.st_mode & 07777;
    mode_t wanted = (attributes & ReadOnlyAttribute) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (wanted == mode) return 0;
    return fchmodat(directory, name, wanted, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -1;
  }
};

PosixFileOps posix_files;
FileOps* current_files = &posix_files;

}  // namespace

FileOps& HostFiles() { return posix_files; }
FileOps& CurrentFiles() { return *current_files; }
void UseFiles(FileOps* files) { current_files = files ? files : &posix_files; }
