#include "support/stamp_keeping_files.h"

#ifdef _WIN32
#include <windows.h>

#include "windows/windows_support.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
// A file is its volume's serial number and its index on the volume.
bool IdOfWindowsHandle(HANDLE file, std::pair<uint64_t, uint64_t>* id) {
  // The two 32-bit index halves are joined into one number: high 1 and low 2 give 0x100000002.
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  *id = {information.dwVolumeSerialNumber,
         (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  return true;
}

bool IdOfHandle(FileHandle file, std::pair<uint64_t, uint64_t>* id) {
  return file != NoFile && IdOfWindowsHandle(reinterpret_cast<HANDLE>(file), id);
}

bool IdOfPath(const char* path, std::pair<uint64_t, uint64_t>* id) {
  HANDLE file = CreateFileW(
      Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = IdOfWindowsHandle(file, id);
  CloseHandle(file);
  return known;
}
#else
bool IdOfHandle(FileHandle file, std::pair<uint64_t, uint64_t>* id) {
  struct stat status;
  if (file == NoFile || fstat(file, &status) != 0) return false;
  *id = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

// Hard links to one file give the same pair, so they share one kept stamp.
bool IdOfPath(const char* path, std::pair<uint64_t, uint64_t>* id) {
  struct stat status;
  if (fstatat(AT_FDCWD, path, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *id = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return true;
}

#endif

}  // namespace

void StampKeepingFiles::Forget(FileHandle file) {
  FileId id;
  if (IdOfHandle(file, &id)) kept_.erase(id);
}

FileHandle StampKeepingFiles::CreateProbeFile(const char* path) {
  FileHandle file = PassThroughFiles::CreateProbeFile(path);
  Forget(file);
  return file;
}

int64_t StampKeepingFiles::WriteAt(FileHandle file, int64_t offset, const void* bytes,
                                   int64_t count) {
  int64_t written = PassThroughFiles::WriteAt(file, offset, bytes, count);
  // A partial write counts as a change; a failed or empty one leaves the stamp kept.
  if (written > 0) Forget(file);
  return written;
}

int StampKeepingFiles::SetSize(FileHandle file, int64_t size) {
  int result = PassThroughFiles::SetSize(file, size);
  if (result == 0) Forget(file);
  return result;
}

int StampKeepingFiles::GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) {
  FileId id;
  if (IdOfHandle(file, &id)) {
    auto found = kept_.find(id);
    if (found != kept_.end()) {
      *date = found->second.date;
      *time = found->second.time;
      // Reports success without asking the target, whose own stamp may differ from the kept words.
      return 0;
    }
  }
  return PassThroughFiles::GetWriteStamp(file, date, time);
}

// Kept even where the host refuses the words: this file system keeps
// whatever it is given.
void StampKeepingFiles::Keep(FileHandle file, uint16_t date, uint16_t time) {
  FileId id;
  if (IdOfHandle(file, &id)) kept_[id] = {date, time};
}

int StampKeepingFiles::SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) {
  int result = PassThroughFiles::SetWriteStamp(file, date, time);
  Keep(file, date, time);
  return result;
}

int StampKeepingFiles::SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) {
  int result = PassThroughFiles::SetArchiveStamp(archive, date, time);
  Keep(archive.File, date, time);
  return result;
}

int StampKeepingFiles::RestoreArchiveTime(const ArchiveHandle& archive) {
  int result = PassThroughFiles::RestoreArchiveTime(archive);
  if (result == 0) Forget(archive.File);
  return result;
}

int StampKeepingFiles::Delete(const char* path) {
  FileId id;
  // The identity must be taken while the name still exists, and is forgotten only if the delete
  // succeeds.
  bool known = IdOfPath(path, &id);
  int result = PassThroughFiles::Delete(path);
  if (result == 0 && known) kept_.erase(id);
  return result;
}

bool StampKeepingFiles::KeptStamp(const std::string& path, uint16_t* date, uint16_t* time) const {
  FileId id;
  if (!IdOfPath(path.c_str(), &id)) return false;
  auto found = kept_.find(id);
  if (found == kept_.end()) return false;
  *date = found->second.date;
  *time = found->second.time;
  return true;
}
