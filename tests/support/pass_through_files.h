#pragma once

#include "platform/files.h"

// File operations that pass every call to a target: the one given, or the
// host's files (HostFiles()) when none is. A test double derives from it
// and overrides only the calls it watches or bends, forwarding the rest
// through the base; doubles stack by taking another double as target.
class PassThroughFiles : public FileOps {
 public:
  explicit PassThroughFiles(FileOps* target = nullptr)
      : target_(target != nullptr ? target : &HostFiles()) {}

  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override {
    return target_->OpenArchive(directory, path);
  }
  FileHandle OpenToRead(const char* path) override { return target_->OpenToRead(path); }
  FileHandle CreateProbeFile(const char* path) override { return target_->CreateProbeFile(path); }
  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override {
    return target_->ReadAt(file, offset, bytes, count);
  }
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    return target_->WriteAt(file, offset, bytes, count);
  }
  int SetSize(FileHandle file, int64_t size) override { return target_->SetSize(file, size); }
  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override {
    return target_->GetWriteStamp(file, date, time);
  }
  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override {
    return target_->SetWriteStamp(file, date, time);
  }
  int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) override {
    return target_->SetArchiveStamp(archive, date, time);
  }
  int RestoreArchiveTime(const ArchiveHandle& archive) override {
    return target_->RestoreArchiveTime(archive);
  }
  int Close(FileHandle file) override { return target_->Close(file); }
  int Delete(const char* path) override { return target_->Delete(path); }
  int QueryPathAttributes(const char* path, unsigned* attributes) override {
    return target_->QueryPathAttributes(path, attributes);
  }
  int SetPathAttributes(DirectoryHandle directory, const char* path, unsigned attributes) override {
    return target_->SetPathAttributes(directory, path, attributes);
  }

 private:
  FileOps* target_;
};
