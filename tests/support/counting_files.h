/*
 * Lets a test check how many file operations of each kind some code performed. Each override
 * raises its counter and then hands the same arguments to the base class, whose result it returns
 * unchanged. The counters are public and no method here resets them, so a test either compares
 * values before and after a step or sets them back itself. They are plain integers without
 * locking, so concurrent calls would need synchronisation outside.
 */
#pragma once

#include "support/pass_through_files.h"

// Passes every call to its target and counts the calls, one count a call
// (failed ones included, as the target answers them).
class CountingFiles : public PassThroughFiles {
 public:
  using PassThroughFiles::PassThroughFiles;

  int opens = 0;  // OpenArchive
  // OpenToRead, kept apart from opens so that the two ways of opening can be checked separately.
  int reading_opens = 0;
  int creates = 0;
  // Calls, not bytes: one ReadAt of 4096 bytes adds 1, four of 1024 bytes add 4.
  int reads = 0;
  int writes = 0;
  int size_changes = 0;
  int stamp_reads = 0;  // GetWriteStamp
  // Both setters share this number, so one call of each gives 2 and the sum does not tell which
  // was used.
  int stamps = 0;       // SetWriteStamp, SetArchiveStamp
  int restores = 0;     // RestoreArchiveTime
  int closes = 0;
  int deletes = 0;
  int attribute_queries = 0;
  int attribute_changes = 0;

  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override {
    ++opens;
    // The qualified name is needed: a plain OpenArchive would call this override again without
    // end.
    return PassThroughFiles::OpenArchive(directory, path);
  }
  FileHandle OpenToRead(const char* path) override {
    ++reading_opens;
    return PassThroughFiles::OpenToRead(path);
  }
  FileHandle CreateProbeFile(const char* path) override {
    ++creates;
    return PassThroughFiles::CreateProbeFile(path);
  }
  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override {
    ++reads;
    return PassThroughFiles::ReadAt(file, offset, bytes, count);
  }
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    ++writes;
    return PassThroughFiles::WriteAt(file, offset, bytes, count);
  }
  int SetSize(FileHandle file, int64_t size) override {
    ++size_changes;
    return PassThroughFiles::SetSize(file, size);
  }
  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override {
    ++stamp_reads;
    return PassThroughFiles::GetWriteStamp(file, date, time);
  }
  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override {
    ++stamps;
    return PassThroughFiles::SetWriteStamp(file, date, time);
  }
  int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) override {
    ++stamps;
    return PassThroughFiles::SetArchiveStamp(archive, date, time);
  }
  int RestoreArchiveTime(const ArchiveHandle& archive) override {
    ++restores;
    return PassThroughFiles::RestoreArchiveTime(archive);
  }
  int Close(FileHandle file) override {
    ++closes;
    return PassThroughFiles::Close(file);
  }
  int Delete(const char* path) override {
    ++deletes;
    return PassThroughFiles::Delete(path);
  }
  int QueryPathAttributes(const char* path, unsigned* attributes) override {
    ++attribute_queries;
    return PassThroughFiles::QueryPathAttributes(path, attributes);
  }
  int SetPathAttributes(DirectoryHandle directory, const char* path, unsigned attributes) override {
    ++attribute_changes;
    return PassThroughFiles::SetPathAttributes(directory, path, attributes);
  }
};
