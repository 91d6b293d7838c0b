#include "support/fault_files.h"

namespace {

// Write and ShortWrite share one count.
int CountIndex(FaultKind kind) {
  if (kind == FaultKind::ShortWrite) kind = FaultKind::Write;
  return static_cast<int>(kind);
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Open: return "open";
    case FaultKind::Read: return "read";
    case FaultKind::Write: return "write";
    case FaultKind::ShortWrite: return "short write";
    case FaultKind::SizeChange: return "size change";
    case FaultKind::Stamp: return "stamp";
    case FaultKind::Close: return "close";
    case FaultKind::Attributes: return "attributes";
  }
  return "?";
}

void FaultFiles::Arm(FaultKind kind, int n) {
  for (int& count : calls_) count = 0;
  armed_kind_ = kind;
  armed_n_ = n;
  fired_ = false;
}

int FaultFiles::Calls(FaultKind kind) const { return calls_[CountIndex(kind)]; }

bool FaultFiles::Fails(FaultKind kind) {
  int count = ++calls_[CountIndex(kind)];
  bool hit = armed_n_ > 0 && count == armed_n_ && CountIndex(armed_kind_) == CountIndex(kind);
  if (hit) fired_ = true;
  return hit;
}

FileHandle FaultFiles::OpenArchive(const char* path, int64_t* size) {
  if (Fails(FaultKind::Open)) return NoFile;
  return PosixFiles().OpenArchive(path, size);
}

FileHandle FaultFiles::OpenForReading(const char* path) {
  if (Fails(FaultKind::Open)) return NoFile;
  return PosixFiles().OpenForReading(path);
}

FileHandle FaultFiles::CreateFile(const char* path) {
  if (Fails(FaultKind::Open)) return NoFile;
  return PosixFiles().CreateFile(path);
}

int64_t FaultFiles::ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) {
  if (Fails(FaultKind::Read)) return -1;
  return PosixFiles().ReadAt(file, offset, bytes, count);
}

int64_t FaultFiles::WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) {
  if (Fails(FaultKind::Write)) {
    if (armed_kind_ == FaultKind::Write) return -1;
    int64_t part = count / 2;
    if (part == 0) return count > 0 ? 0 : -1;
    return PosixFiles().WriteAt(file, offset, bytes, part);
  }
  return PosixFiles().WriteAt(file, offset, bytes, count);
}

int FaultFiles::SetSize(FileHandle file, int64_t size) {
  if (Fails(FaultKind::SizeChange)) return -1;
  return PosixFiles().SetSize(file, size);
}

int FaultFiles::GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) {
  if (Fails(FaultKind::Stamp)) return -1;
  return PosixFiles().GetWriteStamp(file, date, time);
}

int FaultFiles::SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) {
  if (Fails(FaultKind::Stamp)) return -1;
  return PosixFiles().SetWriteStamp(file, date, time);
}

int FaultFiles::RestoreWriteTime(FileHandle file) {
  if (Fails(FaultKind::Stamp)) return -1;
  return PosixFiles().RestoreWriteTime(file);
}

int FaultFiles::Close(FileHandle file) {
  int result = PosixFiles().Close(file);
  if (Fails(FaultKind::Close)) return -1;
  return result;
}

int FaultFiles::Delete(const char* path) { return PosixFiles().Delete(path); }

int FaultFiles::QueryPathAttributes(const char* path, unsigned* attributes) {
  if (Fails(FaultKind::Attributes)) return -1;
  return PosixFiles().QueryPathAttributes(path, attributes);
}

int FaultFiles::SetPathAttributes(const char* path, unsigned attributes) {
  if (Fails(FaultKind::Attributes)) return -1;
  return PosixFiles().SetPathAttributes(path, attributes);
}
