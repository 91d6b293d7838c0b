/*
 * Counts file calls by kind and makes the armed one fail before or instead of reaching the target.
 * Each override first asks Watched whether the call concerns the chosen file, and only then Fails,
 * which counts it and decides; the rest goes on to PassThroughFiles. Opens note the watched file's
 * handle in only_handle_, so that later calls, which carry no path, can be recognised. OnlyFile
 * therefore has to be set before the file is opened.
 */
#include "support/fault_files.h"

#include <algorithm>

namespace {

// Write and ShortWrite share one count.
int CountIndex(FaultKind kind) {
  if (kind == FaultKind::ShortWrite) kind = FaultKind::Write;
  return static_cast<int>(kind);
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Open:
      return "open";
    case FaultKind::Read:
      return "read";
    case FaultKind::Write:
      return "write";
    case FaultKind::ShortWrite:
      return "short write";
    case FaultKind::SizeChange:
      return "size change";
    case FaultKind::Stamp:
      return "stamp";
    case FaultKind::Close:
      return "close";
    case FaultKind::Attributes:
      return "attributes";
  }
  return "?";
}

void FaultFiles::Arm(FaultKind kind, int n, bool from_then_on) {
  // Only the fault and the counts start afresh: the watched file, its handle and the short write
  // length outlast a new arming.
  for (int& count : calls_) count = 0;
  armed_kind_ = kind;
  armed_n_ = n;
  from_then_on_ = from_then_on;
  fired_ = false;
}

int FaultFiles::Calls(FaultKind kind) const { return calls_[CountIndex(kind)]; }

bool FaultFiles::Fails(FaultKind kind) {
  int count = ++calls_[CountIndex(kind)];
  // With n = 3, a single fault hits call 3 alone, and from_then_on hits 3, 4, 5 and so on. Kinds
  // are compared by their count, so an armed ShortWrite also hits when WriteAt asks about Write.
  bool hit = armed_n_ > 0 && (from_then_on_ ? count >= armed_n_ : count == armed_n_) &&
             CountIndex(armed_kind_) == CountIndex(kind);
  if (hit) fired_ = true;
  return hit;
}

bool FaultFiles::Watched(const char* path) const {
  if (only_file_.empty()) return true;
  std::string name = path;
  // A plain comparison of endings: "a.zip" matches "dir/a.zip" and also "data.zip".
  return name.size() >= only_file_.size() &&
         name.compare(name.size() - only_file_.size(), only_file_.size(), only_file_) == 0;
}

bool FaultFiles::Watched(FileHandle file) const {
  return only_file_.empty() || (file != NoFile && file == only_handle_);
}

FileHandle FaultFiles::Opened(const char* path, FileHandle file) {
  // A failed open keeps the handle noted before. A second successful open of the file replaces it,
  // and calls on the earlier handle no longer count.
  if (!only_file_.empty() && file != NoFile && Watched(path)) only_handle_ = file;
  return file;
}

ArchiveHandle FaultFiles::OpenArchive(DirectoryHandle directory, const char* path) {
  if (Watched(path) && Fails(FaultKind::Open)) return ArchiveHandle();
  ArchiveHandle archive = PassThroughFiles::OpenArchive(directory, path);
  Opened(path, archive.File);
  return archive;
}

FileHandle FaultFiles::OpenToRead(const char* path) {
  if (Watched(path) && Fails(FaultKind::Open)) return NoFile;
  return Opened(path, PassThroughFiles::OpenToRead(path));
}

FileHandle FaultFiles::CreateProbeFile(const char* path) {
  if (Watched(path) && Fails(FaultKind::Open)) return NoFile;
  return Opened(path, PassThroughFiles::CreateProbeFile(path));
}

int64_t FaultFiles::ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) {
  if (Watched(file) && Fails(FaultKind::Read)) return -1;
  return PassThroughFiles::ReadAt(file, offset, bytes, count);
}

int64_t FaultFiles::WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) {
  if (Watched(file) && Fails(FaultKind::Write)) {
    // Fails was asked about Write, so armed_kind_ tells which of the two write faults is due.
    if (armed_kind_ == FaultKind::Write) return -1;
    // Half of 5 bytes is 2. A set length of 10 is cut to 5, which writes and reports everything.
    int64_t part = short_write_length_ >= 0 ? std::min(short_write_length_, count) : count / 2;
    // Nothing is left to write, so the target is not called. A write of 1 byte is halved to 0 and
    // reports 0, while a write of no bytes can't fall short and reports -1.
    if (part == 0) return count > 0 ? 0 : -1;
    return PassThroughFiles::WriteAt(file, offset, bytes, part);
  }
  return PassThroughFiles::WriteAt(file, offset, bytes, count);
}

int FaultFiles::SetSize(FileHandle file, int64_t size) {
  if (Watched(file) && Fails(FaultKind::SizeChange)) return -1;
  return PassThroughFiles::SetSize(file, size);
}

int FaultFiles::GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) {
  if (Watched(file) && Fails(FaultKind::Stamp)) return -1;
  return PassThroughFiles::GetWriteStamp(file, date, time);
}

int FaultFiles::SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) {
  if (Watched(file) && Fails(FaultKind::Stamp)) return -1;
  return PassThroughFiles::SetWriteStamp(file, date, time);
}

int FaultFiles::SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) {
  if (Watched(archive.File) && Fails(FaultKind::Stamp)) return -1;
  return PassThroughFiles::SetArchiveStamp(archive, date, time);
}

int FaultFiles::RestoreArchiveTime(const ArchiveHandle& archive) {
  if (Watched(archive.File) && Fails(FaultKind::Stamp)) return -1;
  return PassThroughFiles::RestoreArchiveTime(archive);
}

int FaultFiles::Close(FileHandle file) {
  // Asked before only_handle_ is cleared, as the answer depends on it. The handle is forgotten
  // because the host may give its number to another file, and the real close runs even when a
  // failure is reported, so nothing leaks.
  bool watched = Watched(file);
  if (!only_file_.empty() && watched) only_handle_ = NoFile;
  int result = PassThroughFiles::Close(file);
  if (watched && Fails(FaultKind::Close)) return -1;
  return result;
}

int FaultFiles::QueryPathAttributes(const char* path, unsigned* attributes) {
  if (Watched(path) && Fails(FaultKind::Attributes)) return -1;
  return PassThroughFiles::QueryPathAttributes(path, attributes);
}

int FaultFiles::SetPathAttributes(DirectoryHandle directory, const char* path,
                                  unsigned attributes) {
  if (Watched(path) && Fails(FaultKind::Attributes)) return -1;
  return PassThroughFiles::SetPathAttributes(directory, path, attributes);
}
