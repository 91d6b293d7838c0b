#pragma once

#include "platform/files.h"

// The POSIX file operations, passed through unchanged. A test double
// derives from it and overrides only the calls it watches or bends.
class PassThroughFiles : public FileOps {
 public:
  FileHandle OpenArchive(const char* path, int64_t* size) override {
    return PosixFiles().OpenArchive(path, size);
  }
  FileHandle OpenForReading(const char* path) override { return PosixFiles().OpenForReading(path); }
  FileHandle CreateFile(const char* path) override { return PosixFiles().CreateFile(path); }
  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override {
    return PosixFiles().ReadAt(file, offset, bytes, count);
  }
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    return PosixFiles().WriteAt(file, offset, bytes, count);
  }
  int SetSize(FileHandle file, int64_t size) override { return PosixFiles().SetSize(file, size); }
  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override {
    return PosixFiles().GetWriteStamp(file, date, time);
  }
  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override {
    return PosixFiles().SetWriteStamp(file, date, time);
  }
  int RestoreWriteTime(FileHandle file) override { return PosixFiles().RestoreWriteTime(file); }
  int Close(FileHandle file) override { return PosixFiles().Close(file); }
  int Delete(const char* path) override { return PosixFiles().Delete(path); }
  int QueryPathAttributes(const char* path, unsigned* attributes) override {
    return PosixFiles().QueryPathAttributes(path, attributes);
  }
  int SetPathAttributes(const char* path, unsigned attributes) override {
    return PosixFiles().SetPathAttributes(path, attributes);
  }
};
