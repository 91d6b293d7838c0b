#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/files.h"
#include "support/pass_through_files.h"

// A file system that keeps any packed stamp it is given, a two-seconds
// field of 31 included: every call goes through to its target (the host's
// files when none is given), and
// the words that SetWriteStamp and SetArchiveStamp get are kept per file (device and inode)
// so that GetWriteStamp gives them back. Creating, writing, cutting or
// deleting the file forgets them, as a real file system would stamp the
// file anew; so does putting its time back. The directory listing still shows the host's time.
// Install with UseFiles(&files); ResetRunState() puts the POSIX one back.
class StampKeepingFiles : public PassThroughFiles {
 public:
  using PassThroughFiles::PassThroughFiles;

  FileHandle CreateProbeFile(const char* path) override;
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override;
  int SetSize(FileHandle file, int64_t size) override;
  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override;
  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override;
  int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) override;
  int RestoreArchiveTime(const ArchiveHandle& archive) override;
  int Delete(const char* path) override;

  // The words kept for the file at path (not followed through a link);
  // false when none are kept.
  bool KeptStamp(const std::string& path, uint16_t* date, uint16_t* time) const;

 private:
  using FileId = std::pair<uint64_t, uint64_t>;
  struct Stamp {
    uint16_t date;
    uint16_t time;
  };
  void Forget(FileHandle file);
  void Keep(FileHandle file, uint16_t date, uint16_t time);

  std::map<FileId, Stamp> kept_;
};
