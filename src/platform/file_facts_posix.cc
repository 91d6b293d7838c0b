#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#endif

#include "platform/file_facts.h"
#include "platform/held_directory.h"
#include "platform/limits.h"

namespace {

constexpr int NoFollowFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

void FactsFrom(const struct stat& status, FileFacts* facts) {
  facts->Device = static_cast<uint64_t>(status.st_dev);
  facts->Inode = static_cast<uint64_t>(status.st_ino);
  facts->Size = static_cast<int64_t>(status.st_size);
#ifdef __APPLE__
  facts->WriteSeconds = static_cast<int64_t>(status.st_mtimespec.tv_sec);
  facts->WriteNanoseconds = static_cast<uint32_t>(status.st_mtimespec.tv_nsec);
#else
  facts->WriteSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
  facts->WriteNanoseconds = static_cast<uint32_t>(status.st_mtim.tv_nsec);
#endif
  facts->Mode = static_cast<uint32_t>(status.st_mode & 07777);
  facts->LinkCount = static_cast<uint32_t>(status.st_nlink);
}

// Whether this process may set the times of files it does not own: on
// Linux the capability that overrides ownership, elsewhere root.
bool MaySetOthersTimes() {
#ifdef __linux__
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
#else
  return geteuid() == 0;
#endif
}

}  // namespace

ArchiveLook OpenArchiveToLook(DirectoryHandle in, const char* path) {
  ArchiveLook look;
  const char* name;
  int directory = DirectoryFor(in, path, &name);
  int flags = O_RDONLY | O_NONBLOCK | NoFollowFlags;
  int file = -1;
#ifdef O_NOATIME
  // Only the owner (or the administrator) may leave the access time
  // alone; anyone else reads the ordinary way.
  file = openat(directory, name, flags | O_NOATIME);
  if (file < 0 && errno == EPERM) file = openat(directory, name, flags);
#else
  file = openat(directory, name, flags);
#endif
  if (file < 0) return look;
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return look;
  }
  look.File = file;
  look.Size = static_cast<int64_t>(status.st_size);
  return look;
}

bool LockedElsewhere(const ArchiveLook& look) {
  FileHandle file = look.File;
  if (flock(file, LOCK_EX | LOCK_NB) != 0) return true;
  // Not examined: closing the descriptor gives the lock back anyway.
  flock(file, LOCK_UN);
  return false;
}

bool WritableByUser(DirectoryHandle in, const char* path) {
  const char* name;
  int directory = DirectoryFor(in, path, &name);
  return faccessat(directory, name, W_OK, AT_EACCESS) == 0;
}

bool MayChangeMode(FileHandle file) {
  struct stat status;
  if (fstat(file, &status) != 0) return false;
  uid_t user = geteuid();
  return user == 0 || user == status.st_uid;
}

bool MaySetTimes(FileHandle file) {
  struct stat status;
  if (fstat(file, &status) != 0) return false;
  return status.st_uid == geteuid() || MaySetOthersTimes();
}

bool FlagsForbidRewrite(FileHandle file) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  // The call takes an int, whatever its name says.
  int flags = 0;
  if (ioctl(file, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#elif defined(UF_IMMUTABLE)
  struct stat status;
  if (fstat(file, &status) != 0) return false;
  return (status.st_flags & (UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND)) != 0;
#else
  (void)file;
  return false;
#endif
}

bool RoomToGrow(FileHandle file, int64_t new_size) {
  struct stat status;
  struct statvfs volume;
  if (fstat(file, &status) != 0 || new_size <= status.st_size) return true;
  if (fstatvfs(file, &volume) != 0 || volume.f_frsize == 0) return true;
  int64_t block = static_cast<int64_t>(volume.f_frsize);
  int64_t needed =
      (new_size + block - 1) / block * block - static_cast<int64_t>(status.st_blocks) * 512;
  if (needed <= 0) return true;
  // The blocks kept back for the administrator are root's to use.
  fsblkcnt_t free_blocks = geteuid() == 0 ? volume.f_bfree : volume.f_bavail;
  return needed <= static_cast<int64_t>(free_blocks) * block;
}

int64_t LargestFileSize() {
  struct rlimit limit;
  // A failed query is reported as no limit too.
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<int64_t>(limit.rlim_cur);
}

int QueryOpenFile(FileHandle file, FileFacts* facts) {
  struct stat status;
  if (fstat(file, &status) != 0) return -1;
  FactsFrom(status, facts);
  return 0;
}

bool ModeIsReadOnly(uint32_t mode) { return (mode & S_IWUSR) == 0; }
// Only the owner's write bit goes: 0664 becomes 0464.
uint32_t ReadOnlyMode(uint32_t mode) { return mode & ~static_cast<uint32_t>(S_IWUSR); }

FileHandle CreateOutputFile(const char* path, bool* exists) {
  *exists = false;
  int file = open(path, O_WRONLY | O_CREAT | O_EXCL | NoFollowFlags, 0600);
  if (file < 0) {
    *exists = errno == EEXIST;
    return NoFile;
  }
  return file;
}

FileHandle OpenArchiveToRestore(const char* path, bool* missing) {
  *missing = false;
  int file = open(path, O_RDWR | O_NONBLOCK | NoFollowFlags);
  if (file < 0) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    return NoFile;
  }
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
      flock(file, LOCK_EX | LOCK_NB) != 0) {
    close(file);
    return NoFile;
  }
  return file;
}

int QueryPath(const char* path, FileFacts* facts) {
  struct stat status;
  // The call describes a final link itself, so a link has to be turned away separately.
  if (fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode)) {
    return -1;
  }
  FactsFrom(status, facts);
  return 0;
}

FileHandle OpenJournalToTrust(const char* path, const char** distrust) {
  *distrust = nullptr;
  struct stat named;
  if (lstat(path, &named) != 0) return NoFile;
  if (S_ISLNK(named.st_mode)) {
    *distrust = "a symbolic link";
    return NoFile;
  }
  int file = open(path, O_RDONLY | O_NONBLOCK | NoFollowFlags);
  if (file < 0) return NoFile;
  struct stat status;
  uid_t user = geteuid();
  if (fstat(file, &status) != 0) {
    close(file);
    return NoFile;
  }
  if (!S_ISREG(status.st_mode)) {
    *distrust = "not a regular file";
  } else if (status.st_uid != user) {
    *distrust = "owned by another user";
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *distrust = "writable by others";
  } else {
    char directory[PathBufferSize];
    const char* slash = strrchr(path, '/');
    size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
    struct stat holder;
    if (length >= sizeof directory) {
      *distrust = "its directory cannot be examined";
    } else {
      if (slash == nullptr) {
        strcpy(directory, ".");
      } else {
        memcpy(directory, path, length);
        directory[length] = '\0';
      }
      if (stat(directory, &holder) != 0) {
        *distrust = "its directory cannot be examined";
      } else if ((holder.st_uid != user && holder.st_uid != 0) ||
                 ((holder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (holder.st_mode & S_ISVTX) == 0)) {
        *distrust = "in a directory that others can write";
      }
    }
  }
  if (*distrust != nullptr) {
    close(file);
    return NoFile;
  }
  return file;
}

uint32_t RestorableMode(uint32_t was, uint32_t now) { return was & now & 0777; }

int AllowOwnerWrite(const char* path) {
  struct stat status;
  if (fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
    return -1;
  }
  // The other bits stay as they were: 0444 becomes 0644.
  return fchmodat(AT_FDCWD, path, (status.st_mode & 07777) | S_IWUSR, 0) == 0 ? 0 : -1;
}

int SyncFileData(FileHandle file) {
#if defined(__APPLE__)
  return fsync(file) == 0 ? 0 : -1;
#else
  return fdatasync(file) == 0 ? 0 : -1;
#endif
}

// The directory is the text before the last slash: "a/b" flushes "a", "b" flushes "." and "/b"
// flushes "/".
int SyncDirectoryOf(const char* path) {
  char directory[PathBufferSize];
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(directory, ".");
  } else if (slash == path) {
    strcpy(directory, "/");
  } else {
    size_t length = static_cast<size_t>(slash - path);
    // A length equal to the buffer size is refused too, since the closing NUL needs a byte.
    if (length >= sizeof directory) return -1;
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  int file = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file < 0) return -1;
  int result = fsync(file) == 0 ? 0 : -1;
  close(file);
  return result;
}

int SetWriteTimeAndMode(FileHandle file, int64_t seconds, uint32_t nanoseconds, uint32_t mode) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time alone and makes the seconds beside it irrelevant.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (futimens(file, times) != 0) return -1;
  return fchmod(file, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : -1;
}
