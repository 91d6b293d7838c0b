#pragma once

#include <cstdint>

#include "platform/file_handle.h"

// File operations over the host. Every call returns what the caller tests
// (a handle, a count, 0 or -1) and never prints. Paths inside the archive
// tree are never followed through a symbolic link.

// Attribute bits in the program's terms.
constexpr unsigned ReadOnlyAttribute = 0x01;
constexpr unsigned HiddenAttribute = 0x02;
constexpr unsigned SystemAttribute = 0x04;
constexpr unsigned DirectoryAttribute = 0x10;
constexpr unsigned ArchivedAttribute = 0x20;

// An archive as OpenArchive opened it, with what the open learned: the
// open file (NoFile when the open failed) and its size, its last-write
// time at the open to the nanosecond, which SetArchiveStamp keeps the day
// of and RestoreArchiveTime puts back, and for a failed open whether the
// process ran out of what the host lends it (descriptors, memory, lock
// records) rather than being refused for the file's sake. A plain value:
// its owner, OwnedArchive, closes the file.
struct ArchiveHandle {
  FileHandle File = NoFile;
  int64_t Size = 0;
  int64_t WriteSeconds = 0;
  uint32_t WriteNanoseconds = 0;
  bool LackedResources = false;
};

// The opens say by their names what they are for:
// - OpenArchive: an archive listed in directory, to rewrite: reading and
//   writing, locked, never through a link, refused while read-only.
// - OpenToRead: a file the user names (the comment, an exclusion list):
//   reading only, a final link followed as the user chose it.
// - CreateProbeFile: the probe of the mark, a new file for reading and
//   writing that never takes over an existing name.
// file_facts.h has the opens to look at an archive (OpenArchiveToLook),
// to restore one (OpenArchiveToRestore), to write the journal or the
// report (CreateOutputFile) and to trust a journal (OpenJournalToTrust).
struct FileOps {
  virtual ~FileOps() = default;
  // Opens the existing regular file at path, an entry of directory, for
  // reading and writing, never through a link, and holds an exclusive lock
  // on it until Close. Fails (File NoFile) when the file is missing, not a
  // regular file, read-only by its attribute (also for root), locked by
  // another process, or refused.
  virtual ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) = 0;
  // Opens an existing file for reading only.
  virtual FileHandle OpenToRead(const char* path) = 0;
  // Creates a new file for reading and writing. Fails when the name is
  // taken by an entry of any kind (a file, a directory, a FIFO, a link,
  // also a dangling one), which is left as it is.
  virtual FileHandle CreateProbeFile(const char* path) = 0;
  // Reads up to count bytes at offset: the count delivered, 0 at the end,
  // -1 on failure.
  virtual int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) = 0;
  // Writes count bytes at offset: the count written (fewer on a short
  // write), -1 on failure.
  virtual int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) = 0;
  virtual int SetSize(FileHandle file, int64_t size) = 0;
  // The last-write stamp of an open file as packed FDATE/FTIME words.
  // GetWriteStamp leaves *date and *time alone when it fails.
  virtual int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) = 0;
  // Sets only the last-write time, to the time word on the day the date
  // word names; the access time is left alone.
  virtual int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) = 0;
  // The same for an open archive, whose date word is clamped to what it
  // holds: the time word goes on the local day that the archive had at
  // its open, whatever its year (on the date word's day only where the
  // host calendar cannot tell that day).
  virtual int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) = 0;
  // Puts the archive's last-write time back to what it was at its open,
  // to the nanosecond (the access time is left alone): for a rewrite that
  // failed and was undone, and for /T.
  virtual int RestoreArchiveTime(const ArchiveHandle& archive) = 0;
  virtual int Close(FileHandle file) = 0;
  // Removes a file by path; a link is removed itself.
  virtual int Delete(const char* path) = 0;
  // The attribute bits of a path that the user named (a final link is
  // followed: naming it is the user's choice).
  virtual int QueryPathAttributes(const char* path, unsigned* attributes) = 0;
  // Replaces the read-only attribute of path, an entry of directory:
  // ReadOnlyAttribute set clears the owner's write permission, clear sets
  // it. Nothing else changes; a link is never changed, nor what it names.
  virtual int SetPathAttributes(DirectoryHandle directory, const char* path,
                                unsigned attributes) = 0;
};

// The host's own implementation (defined in each host's file), and the one
// in use: a test may put a double in front of it; nullptr puts the host's
// back. The keyboard and the clock follow the same pattern.
FileOps& HostFiles();
FileOps& CurrentFiles();
void UseFiles(FileOps* files);

inline ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) {
  return CurrentFiles().OpenArchive(directory, path);
}
inline FileHandle OpenToRead(const char* path) { return CurrentFiles().OpenToRead(path); }
inline FileHandle CreateProbeFile(const char* path) { return CurrentFiles().CreateProbeFile(path); }
inline int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) {
  return CurrentFiles().ReadAt(file, offset, bytes, count);
}
inline int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) {
  return CurrentFiles().WriteAt(file, offset, bytes, count);
}
inline int SetSize(FileHandle file, int64_t size) { return CurrentFiles().SetSize(file, size); }
inline int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) {
  return CurrentFiles().GetWriteStamp(file, date, time);
}
inline int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) {
  return CurrentFiles().SetWriteStamp(file, date, time);
}
inline int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) {
  return CurrentFiles().SetArchiveStamp(archive, date, time);
}
inline int RestoreArchiveTime(const ArchiveHandle& archive) {
  return CurrentFiles().RestoreArchiveTime(archive);
}
inline int CloseFile(FileHandle file) { return CurrentFiles().Close(file); }

// An open file and its one owner, who closes it when it goes: the files
// opened above the platform are held so, and closed by no hand-written
// CloseFile. Moved, never copied.
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(FileHandle file) : file_(file) {}
  OwnedFile(OwnedFile&& other) noexcept : file_(other.file_) { other.file_ = NoFile; }
  OwnedFile& operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
      Close();
      file_ = other.file_;
      other.file_ = NoFile;
    }
    return *this;
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() { Close(); }

  bool IsOpen() const { return file_ != NoFile; }
  FileHandle Get() const { return file_; }
  // Closes it now, where the order of closing matters: CloseFile's result,
  // 0 when none is open.
  int Close() {
    if (file_ == NoFile) return 0;
    FileHandle file = file_;
    file_ = NoFile;
    return CloseFile(file);
  }

 private:
  FileHandle file_ = NoFile;
};

// An open archive and its one owner, who closes it when it goes; the
// stamps are set through the handle it holds. Moved, never copied.
class OwnedArchive {
 public:
  OwnedArchive() = default;
  explicit OwnedArchive(const ArchiveHandle& archive) : file_(archive.File), archive_(archive) {}
  OwnedArchive(OwnedArchive&& other) noexcept = default;
  OwnedArchive& operator=(OwnedArchive&& other) noexcept = default;

  bool IsOpen() const { return file_.IsOpen(); }
  // What the open gave and learned; its File while it is open.
  const ArchiveHandle& Get() const { return archive_; }
  FileHandle File() const { return file_.Get(); }
  // Closes it now: CloseFile's result, 0 when none is open.
  int Close() { return file_.Close(); }

 private:
  OwnedFile file_;
  ArchiveHandle archive_;
};
inline int DeleteFile(const char* path) { return CurrentFiles().Delete(path); }
inline int QueryPathAttributes(const char* path, unsigned* attributes) {
  return CurrentFiles().QueryPathAttributes(path, attributes);
}
inline int SetPathAttributes(DirectoryHandle directory, const char* path, unsigned attributes) {
  return CurrentFiles().SetPathAttributes(directory, path, attributes);
}
