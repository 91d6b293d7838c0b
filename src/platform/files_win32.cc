#include "platform/files.h"
#include "platform/stamps.h"
#include "platform/windows_host.h"

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<FileHandle>(handle);
}

// The attribute bits the program knows, from the system's word.
unsigned ProgramAttributes(DWORD attributes) {
  return attributes & (ReadOnlyAttribute | HiddenAttribute | SystemAttribute | DirectoryAttribute |
                       ArchivedAttribute);
}

// The program's attribute word as the system's; no bit at all is "normal".
DWORD SystemAttributes(unsigned attributes) {
  DWORD word =
      attributes & (ReadOnlyAttribute | HiddenAttribute | SystemAttribute | ArchivedAttribute);
  return word == 0 ? FILE_ATTRIBUTE_NORMAL : word;
}

// What an open handle must be: a regular file on a disk, no directory,
// no reparse point.
bool IsPlainDiskFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  if (!GetFileInformationByHandle(file, information)) return false;
  return (information->dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) |
                              information.nFileSizeLow);
}

OVERLAPPED At(int64_t offset) {
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return position;
}

// The largest piece one ReadFile or WriteFile call moves.
constexpr int64_t LargestPiece = 1 << 30;

// What the system lends a process ran out, rather than the file refusing.
bool LacksResources(DWORD error) {
  return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
         error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES ||
         error == ERROR_NOT_ENOUGH_QUOTA;
}

struct WindowsFileOps : FileOps {
  // Opened by path: the directory holds nothing here.
  ArchiveHandle OpenArchive(DirectoryHandle, const char* path) override {
    ArchiveHandle archive;
    WidePath wide;
    if (!HostPath(path, &wide)) return archive;
    // The read-only attribute decides before the open, also for an
    // administrator (whose open for writing may otherwise succeed); a
    // reparse point is never opened, nor a directory.
    DWORD attributes = GetFileAttributesW(wide.Text);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                       FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
      return archive;
    }
    // No sharing: while the archive is open no other process reads or
    // writes it. A sharing violation fails the open like a refusal.
    HANDLE file = CreateFileW(wide.Text, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      archive.LackedResources = LacksResources(GetLastError());
      return archive;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!IsPlainDiskFile(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      CloseHandle(file);
      return archive;
    }
    // The access time is left alone by this handle's reads and writes.
    FILETIME keep = {0xFFFFFFFFu, 0xFFFFFFFFu};
    SetFileTime(file, nullptr, &keep, nullptr);
    archive.File = FromHandle(file);
    archive.Size = SizeOf(information);
    archive.WriteSeconds = SecondsFromFileTime(information.ftLastWriteTime);
    archive.WriteNanoseconds = NanosecondsOfFileTime(information.ftLastWriteTime);
    return archive;
  }

  int RestoreArchiveTime(const ArchiveHandle& archive) override {
    if (archive.File == NoFile) return -1;
    FILETIME written = FileTimeFromSeconds(archive.WriteSeconds, archive.WriteNanoseconds);
    return SetFileTime(AsHandle(archive.File), nullptr, nullptr, &written) ? 0 : -1;
  }

  // The comment file: other processes may read it but not write it.
  FileHandle OpenToRead(const char* path) override {
    WidePath wide;
    if (!HostPath(path, &wide)) return NoFile;
    HANDLE file = CreateFileW(wide.Text, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return FromHandle(file);
  }

  // An existing entry is emptied only when it is a plain file of its own:
  // a reparse point, a directory or a device is never opened, and a file
  // with a second hard link is never cut.
  FileHandle CreateProbeFile(const char* path) override {
    WidePath wide;
    if (!HostPath(path, &wide)) return NoFile;
    // Created new only: an entry already under the name, of any kind, makes
    // the call fail and stays exactly as it is. CREATE_NEW also fails on a
    // link there, dangling or not, so nothing is written through one.
    HANDLE file = CreateFileW(wide.Text, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NoFile;
    return FromHandle(file);
  }

  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override {
    char* at = static_cast<char*>(bytes);
    int64_t done = 0;
    while (done < count) {
      int64_t piece = count - done > LargestPiece ? LargestPiece : count - done;
      OVERLAPPED position = At(offset + done);
      DWORD got = 0;
      if (!ReadFile(AsHandle(file), at + done, static_cast<DWORD>(piece), &got, &position)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return done > 0 ? done : -1;
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    const char* at = static_cast<const char*>(bytes);
    int64_t done = 0;
    while (done < count) {
      int64_t piece = count - done > LargestPiece ? LargestPiece : count - done;
      OVERLAPPED position = At(offset + done);
      DWORD put = 0;
      if (!WriteFile(AsHandle(file), at + done, static_cast<DWORD>(piece), &put, &position)) {
        return done > 0 ? done : -1;
      }
      if (put == 0) break;
      done += put;
    }
    return done;
  }

  int SetSize(FileHandle file, int64_t size) override {
    LARGE_INTEGER position;
    position.QuadPart = size;
    if (!SetFilePointerEx(AsHandle(file), position, nullptr, FILE_BEGIN)) return -1;
    return SetEndOfFile(AsHandle(file)) ? 0 : -1;
  }

  int GetWriteStamp(FileHandle file, uint16_t* date, uint16_t* time) override {
    FILETIME written;
    if (!GetFileTime(AsHandle(file), nullptr, nullptr, &written)) return -1;
    StampFromHostTime(SecondsFromFileTime(written), date, time);
    return 0;
  }

  int SetWriteStamp(FileHandle file, uint16_t date, uint16_t time) override {
    return WriteTimeTo(file, HostTimeFromStamp(date, time));
  }

  // The archive keeps its own local day, also in a year that the date
  // word cannot hold: its time at the open still has it, as the rewrite
  // has moved the time since.
  int SetArchiveStamp(const ArchiveHandle& archive, uint16_t date, uint16_t time) override {
    if (archive.File == NoFile) return -1;
    return WriteTimeTo(archive.File, StampedWriteTime(archive.WriteSeconds, date, time));
  }

  // Sets only the last-write time, to host (to the second); the creation
  // and access times stay.
  static int WriteTimeTo(FileHandle file, int64_t host) {
    if (host == -1) return -1;
    FILETIME written = FileTimeFromSeconds(host);
    return SetFileTime(AsHandle(file), nullptr, nullptr, &written) ? 0 : -1;
  }

  int Close(FileHandle file) override { return CloseHandle(AsHandle(file)) ? 0 : -1; }

  // A reparse point is removed itself, never what it names.
  int Delete(const char* path) override {
    WidePath wide;
    if (!HostPath(path, &wide)) return -1;
    return DeleteFileW(wide.Text) ? 0 : -1;
  }

  // A final reparse point is followed here: the user named it.
  int QueryPathAttributes(const char* path, unsigned* attributes) override {
    WidePath wide;
    if (!HostPath(path, &wide)) return -1;
    DWORD word = GetFileAttributesW(wide.Text);
    if (word == INVALID_FILE_ATTRIBUTES) return -1;
    if ((word & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      HANDLE target = CreateFileW(wide.Text, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (target == INVALID_HANDLE_VALUE) return -1;
      BY_HANDLE_FILE_INFORMATION information;
      bool known = GetFileInformationByHandle(target, &information) != 0;
      CloseHandle(target);
      if (!known) return -1;
      word = information.dwFileAttributes;
    }
    *attributes = ProgramAttributes(word);
    return 0;
  }

  // The attribute word is set as given: read-only, hidden, system and
  // archived together, so a word read from the listing goes back exactly.
  // A reparse point or a directory is left alone.
  int SetPathAttributes(DirectoryHandle, const char* path, unsigned attributes) override {
    WidePath wide;
    if (!HostPath(path, &wide)) return -1;
    DWORD word = GetFileAttributesW(wide.Text);
    if (word == INVALID_FILE_ATTRIBUTES ||
        (word & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return -1;
    }
    DWORD kept = word & ~static_cast<DWORD>(ReadOnlyAttribute | HiddenAttribute | SystemAttribute |
                                            ArchivedAttribute | FILE_ATTRIBUTE_NORMAL);
    DWORD wanted =
        kept | (SystemAttributes(attributes) & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted == word) return 0;
    return SetFileAttributesW(wide.Text, wanted) ? 0 : -1;
  }
};

WindowsFileOps windows_files;
FileOps* current_files = &windows_files;

}  // namespace

// The host's implementation; the name is the one the upper layers and the
// tests know.
FileOps& HostFiles() { return windows_files; }
FileOps& CurrentFiles() { return *current_files; }
void UseFiles(FileOps* files) { current_files = files ? files : &windows_files; }
