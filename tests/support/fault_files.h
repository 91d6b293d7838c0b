#pragma once

#include <cstdint>

#include "platform/files.h"

// The kinds of call a FaultFiles double counts and can fail.
enum class FaultKind {
  Open,        // OpenArchive, OpenForReading, CreateFile: NoFile
  Read,        // ReadAt: -1
  Write,       // WriteAt: -1, nothing written
  ShortWrite,  // WriteAt: writes and reports fewer bytes (half, at least 0)
  SizeChange,  // SetSize: -1, the size as it was
  Stamp,       // GetWriteStamp, SetWriteStamp, RestoreWriteTime: -1
  Close,       // Close: the handle is released but -1 is returned
  Attributes,  // QueryPathAttributes, SetPathAttributes: -1
};
constexpr int FaultKindCount = 8;
const char* FaultKindName(FaultKind kind);

// Wraps the POSIX files: every call goes through, and only the n-th call
// of one kind fails (counted from 1 since the double was made or Arm was
// called). With no fault armed it only counts. Write and ShortWrite count
// the same calls (writes). Install with UseFiles(&files).
class FaultFiles : public FileOps {
 public:
  // Fails the n-th call of kind from now on; n = 0 fails nothing. Resets
  // the counts.
  void Arm(FaultKind kind, int n);
  // Calls of kind made so far (ShortWrite answers for Write).
  int Calls(FaultKind kind) const;
  // Whether the armed fault has been dealt out.
  bool Fired() const { return fired_; }

  FileHandle OpenArchive(const char* path, int64_t* size) override;
  FileHandle OpenForReading(const char* path) override;
  FileHandle CreateFile(const char* path) override;
  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override;
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override;
  int SetSize(FileHandle file, int64_t size) override;
  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override;
  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override;
  int RestoreWriteTime(FileHandle file) override;
  int Close(FileHandle file) override;
  int Delete(const char* path) override;
  int QueryPathAttributes(const char* path, unsigned* attributes) override;
  int SetPathAttributes(const char* path, unsigned attributes) override;

 private:
  // Counts a call of kind; true when this one is to fail.
  bool Fails(FaultKind kind);

  int calls_[FaultKindCount] = {};
  FaultKind armed_kind_ = FaultKind::Open;
  int armed_n_ = 0;
  bool fired_ = false;
};
