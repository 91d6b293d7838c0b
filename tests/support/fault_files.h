#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "support/pass_through_files.h"

// The kinds of call a FaultFiles double counts and can fail.
enum class FaultKind {
  Open,        // OpenArchive, OpenToRead, CreateProbeFile: NoFile
  Read,        // ReadAt: -1
  Write,       // WriteAt: -1, nothing written
  ShortWrite,  // WriteAt: writes and reports fewer bytes (half, at least 0)
  SizeChange,  // SetSize: -1, the size as it was
  Stamp,       // GetWriteStamp, SetWriteStamp, SetArchiveStamp, RestoreArchiveTime: -1
  Close,       // Close: the handle is released but -1 is returned
  Attributes,  // QueryPathAttributes, SetPathAttributes: -1
};
constexpr int FaultKindCount = 8;
const char* FaultKindName(FaultKind kind);

// Passes every call to its target (the host's files when none is given),
// and fails only the n-th call of one kind (counted from 1 since the double
// was made or Arm was called), once or, from_then_on, that call and every
// later one of its kind. With no fault armed it only counts. Write and
// ShortWrite count the same calls (writes). With OnlyFile, only the calls
// on one file count and fail. Install with UseFiles(&files); stack it on
// another double by giving that one as target.
class FaultFiles : public PassThroughFiles {
 public:
  using PassThroughFiles::PassThroughFiles;

  // Fails the n-th call of kind from now on; n = 0 fails nothing. Resets
  // the counts.
  void Arm(FaultKind kind, int n, bool from_then_on = false);
  // A ShortWrite writes and reports length bytes (at most the count asked
  // for) instead of half of them.
  void SetShortWriteLength(int64_t length) { short_write_length_ = length; }
  // Counts and fails only the calls on the file whose path ends in ending:
  // opens and path calls by their path, the rest on the handle that this
  // double opened for it, until that handle is closed.
  void OnlyFile(const std::string& ending) { only_file_ = ending; }
  // Calls of kind made so far (ShortWrite answers for Write).
  int Calls(FaultKind kind) const;
  // Whether the armed fault has been dealt out.
  bool Fired() const { return fired_; }

  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override;
  FileHandle OpenToRead(const char* path) override;
  FileHandle CreateProbeFile(const char* path) override;
  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override;
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override;
  int SetSize(FileHandle file, int64_t size) override;
  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override;
  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override;
  int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) override;
  int RestoreArchiveTime(const ArchiveHandle& archive) override;
  int Close(FileHandle file) override;
  int QueryPathAttributes(const char* path, unsigned* attributes) override;
  int SetPathAttributes(DirectoryHandle directory, const char* path, unsigned attributes) override;

 private:
  // Counts a call of kind; true when this one is to fail.
  bool Fails(FaultKind kind);
  // Whether a call on the path, or on the file, is one that counts.
  bool Watched(const char* path) const;
  bool Watched(FileHandle file) const;
  // Notes the handle an open of path gave, when it is the watched file.
  FileHandle Opened(const char* path, FileHandle file);

  int calls_[FaultKindCount] = {};
  FaultKind armed_kind_ = FaultKind::Open;
  int armed_n_ = 0;
  bool from_then_on_ = false;
  bool fired_ = false;
  int64_t short_write_length_ = -1;
  std::string only_file_;
  FileHandle only_handle_ = NoFile;
};
