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

struct FileOps {
  virtual ~FileOps() = default;
  // Opens an existing regular file for reading and writing, never through
  // a link, and holds an exclusive lock on it until Close. Fails (NoFile)
  // when the file is missing, not a regular file, read-only by its
  // attribute (also for root), locked by another process, or refused.
  // *size gets the size of the open file.
  virtual FileHandle OpenArchive(const char* path, int64_t* size) = 0;
  // Whether the last OpenArchive that failed ran out of what the host
  // lends a process (descriptors, memory, lock records) rather than being
  // refused for the file's sake.
  virtual bool LastOpenLackedResources();
  // Opens an existing file for reading only.
  virtual FileHandle OpenForReading(const char* path) = 0;
  // Creates a new file for reading and writing. Fails when the name is
  // taken by an entry of any kind (a file, a directory, a FIFO, a link,
  // also a dangling one), which is left as it is.
  virtual FileHandle CreateFile(const char* path) = 0;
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
  // Sets only the last-write time; the access time is left alone. On the
  // archive that OpenArchive opened last, the date word is not used: the
  // time goes on the local day that the archive had at the open, whatever
  // its year.
  virtual int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) = 0;
  // Puts the last-write time of the archive that OpenArchive opened last
  // back to what it was at the open, to the nanosecond (the access time is
  // left alone). For a rewrite that failed and was undone.
  virtual int RestoreWriteTime(FileHandle file);
  virtual int Close(FileHandle file) = 0;
  // Removes a file by path; a link is removed itself.
  virtual int Delete(const char* path) = 0;
  // The attribute bits of a path that the user named (a final link is
  // followed: naming it is the user's choice).
  virtual int QueryPathAttributes(const char* path, unsigned* attributes) = 0;
  // Replaces the read-only attribute of a path: ReadOnlyAttribute set clears
  // the owner's write permission, clear sets it. Nothing else changes.
  virtual int SetPathAttributes(const char* path, unsigned attributes) = 0;
};

// The host's own implementation (defined in each host's file), and the one
// in use: a test may put a double in front of it; nullptr puts the host's
// back. The keyboard and the clock follow the same pattern.
FileOps& HostFiles();
FileOps& CurrentFiles();
void UseFiles(FileOps* files);

inline FileHandle OpenArchive(const char* path, int64_t* size) {
  return CurrentFiles().OpenArchive(path, size);
}
inline bool LastOpenLackedResources() { return CurrentFiles().LastOpenLackedResources(); }
inline FileHandle OpenForReading(const char* path) { return CurrentFiles().OpenForReading(path); }
inline FileHandle CreateFile(const char* path) { return CurrentFiles().CreateFile(path); }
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
inline int RestoreWriteTime(FileHandle file) { return CurrentFiles().RestoreWriteTime(file); }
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
inline int DeleteFile(const char* path) { return CurrentFiles().Delete(path); }
inline int QueryPathAttributes(const char* path, unsigned* attributes) {
  return CurrentFiles().QueryPathAttributes(path, attributes);
}
inline int SetPathAttributes(const char* path, unsigned attributes) {
  return CurrentFiles().SetPathAttributes(path, attributes);
}
