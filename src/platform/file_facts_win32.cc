#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "platform/file_facts.h"
#include "platform/windows_host.h"
// After the host's own settings for the system headers.
#include <aclapi.h>

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<FileHandle>(handle);
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD NotAPlainFile =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// The handle's facts: the volume's serial number and the file index for
// its identity, the last-write time to its 100 ns tick, the attribute
// word as the mode.
bool FactsOf(HANDLE file, FileFacts* facts, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  facts->Device = information.dwVolumeSerialNumber;
  facts->Inode =
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  facts->Size = static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) |
                                     information.nFileSizeLow);
  facts->WriteSeconds = SecondsFromFileTime(information.ftLastWriteTime);
  facts->WriteNanoseconds = NanosecondsOfFileTime(information.ftLastWriteTime);
  facts->Mode = information.dwFileAttributes;
  facts->LinkCount = information.nNumberOfLinks;
  if (attributes != nullptr) *attributes = information.dwFileAttributes;
  return true;
}

// A regular file on a disk: no directory, device or reparse point.
bool IsPlainDiskFile(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  FileFacts facts;
  DWORD attributes = 0;
  return FactsOf(file, &facts, &attributes) && (attributes & NotAPlainFile) == 0;
}

// A second handle to the open file for changing its attributes and times,
// whatever access the first one has; INVALID_HANDLE_VALUE when refused.
HANDLE AttributeHandle(FileHandle file) {
  return ReOpenFile(AsHandle(file), FILE_WRITE_ATTRIBUTES, ShareAll, 0);
}

}  // namespace

// No sharing first, as the real run opens an archive: when another
// process has it open, the look shares with it instead and says so.
ArchiveLook OpenArchiveToLook(DirectoryHandle, const char* path) {
  ArchiveLook look;
  WidePath wide;
  if (!HostPath(path, &wide)) return look;
  DWORD attributes = GetFileAttributesW(wide.Text);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & NotAPlainFile) != 0) return look;
  bool busy = false;
  HANDLE file = CreateFileW(wide.Text, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    busy = true;
    file = CreateFileW(wide.Text, GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return look;
  FileFacts facts;
  if (!IsPlainDiskFile(file) || !FactsOf(file, &facts, nullptr)) {
    CloseHandle(file);
    return look;
  }
  // The access time is left alone by this handle's reads.
  FILETIME keep = {0xFFFFFFFFu, 0xFFFFFFFFu};
  SetFileTime(file, nullptr, &keep, nullptr);
  look.File = FromHandle(file);
  look.Size = facts.Size;
  look.OpenElsewhere = busy;
  return look;
}

bool LockedElsewhere(const ArchiveLook& look) {
  if (look.OpenElsewhere) return true;
  FileHandle file = look.File;
  OVERLAPPED whole = {};
  if (!LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  0xFFFFFFFFu, 0xFFFFFFFFu, &whole)) {
    return true;
  }
  // Not examined: closing the handle gives the lock back anyway.
  UnlockFileEx(AsHandle(file), 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole);
  return false;
}

namespace {

// This process's token in the form an access check takes, made once by
// whichever thread comes first; nullptr when it cannot be had.
HANDLE AccessToken() {
  static HANDLE const token = [] {
    HANDLE process_token = nullptr;
    HANDLE impersonation = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process_token)) {
      return static_cast<HANDLE>(nullptr);
    }
    if (!DuplicateToken(process_token, SecurityImpersonation, &impersonation)) {
      impersonation = nullptr;
    }
    CloseHandle(process_token);
    return impersonation;
  }();
  return token;
}

// Whether the file's security grants this user what the run's open asks
// for (reading and writing, its attributes and times with them); true
// when it cannot be told, so that only a refusal the system states counts.
bool SecurityGrantsWriting(const wchar_t* path) {
  HANDLE token = AccessToken();
  if (token == nullptr) return true;
  alignas(8) unsigned char descriptor[8192];
  DWORD needed = 0;
  if (!GetFileSecurityW(
          path, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          descriptor, sizeof descriptor, &needed)) {
    return true;
  }
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  DWORD wanted = GENERIC_READ | GENERIC_WRITE;
  MapGenericMask(&wanted, &mapping);
  PRIVILEGE_SET privileges;
  DWORD privileges_length = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (!AccessCheck(descriptor, token, wanted, &mapping, &privileges, &privileges_length, &granted,
                   &allowed)) {
    return true;
  }
  return allowed != FALSE;
}

}  // namespace

// Judged as the run's open would judge it, without opening the data: the
// read-only attribute, the file's security for this user, the volume's
// read-only state, and an open for changing attributes only (which no
// sharing stands in the way of), which a write-protected volume refuses
// also where its flag is not reported.
bool WritableByUser(DirectoryHandle, const char* path) {
  WidePath wide;
  if (!HostPath(path, &wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.Text);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  if (!SecurityGrantsWriting(wide.Text)) return false;
  // Asked on a handle of the file itself: no access to its data, so no
  // sharing is in the way, and the volume's device is not opened.
  HANDLE file = CreateFileW(wide.Text, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  bool known =
      GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0;
  CloseHandle(file);
  if (known && (flags & FILE_READ_ONLY_VOLUME) != 0) return false;
  HANDLE changer = CreateFileW(wide.Text, FILE_WRITE_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (changer == INVALID_HANDLE_VALUE) return false;
  CloseHandle(changer);
  return true;
}

bool MayChangeMode(FileHandle file) {
  HANDLE changer = AttributeHandle(file);
  if (changer == INVALID_HANDLE_VALUE) return false;
  CloseHandle(changer);
  return true;
}

// The times are set through FILE_WRITE_ATTRIBUTES, which the file's
// access list may refuse where it grants writing the data.
bool MaySetTimes(FileHandle file) {
  HANDLE changer = AttributeHandle(file);
  if (changer == INVALID_HANDLE_VALUE) return false;
  CloseHandle(changer);
  return true;
}

// Windows files have no immutable or append-only flag.
bool FlagsForbidRewrite(FileHandle) { return false; }

bool RoomToGrow(FileHandle file, int64_t new_size) {
  FileFacts facts;
  if (!FactsOf(AsHandle(file), &facts, nullptr) || new_size <= facts.Size) return true;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(AsHandle(file), FileStandardInfo, &standard, sizeof standard)) {
    return true;
  }
  int64_t needed = new_size - standard.AllocationSize.QuadPart;
  if (needed <= 0) return true;
  // The free bytes of the volume the file lies on, as this user's quota
  // allows.
  wchar_t name[WidePathSize];
  DWORD length = GetFinalPathNameByHandleW(AsHandle(file), name, WidePathSize, VOLUME_NAME_GUID);
  if (length == 0 || length >= static_cast<DWORD>(WidePathSize)) return true;
  // The volume's root: "\\?\Volume{...}\".
  wchar_t* root_end = wcschr(name + 4, L'\\');
  if (root_end == nullptr) return true;
  root_end[1] = L'\0';
  ULARGE_INTEGER free_to_user;
  if (!GetDiskFreeSpaceExW(name, &free_to_user, nullptr, nullptr)) return true;
  return static_cast<uint64_t>(needed) <= free_to_user.QuadPart;
}

// Windows sets no size limit on a process's files.
int64_t LargestFileSize() { return -1; }

int QueryOpenFile(FileHandle file, FileFacts* facts) {
  return FactsOf(AsHandle(file), facts, nullptr) ? 0 : -1;
}

// The mode is the attribute word.
bool ModeIsReadOnly(uint32_t mode) { return (mode & FILE_ATTRIBUTE_READONLY) != 0; }
uint32_t ReadOnlyMode(uint32_t mode) {
  return (mode & ~static_cast<uint32_t>(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_READONLY;
}

// Others may read the new file while it is open, never write it; its
// access list is the one its directory hands down.
FileHandle CreateOutputFile(const char* path, bool* exists) {
  *exists = false;
  WidePath wide;
  if (!HostPath(path, &wide)) return NoFile;
  HANDLE file =
      CreateFileW(wide.Text, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return NoFile;
  }
  return FromHandle(file);
}

// No sharing, as the run's own open: a file another process has open is
// refused.
FileHandle OpenArchiveToRestore(const char* path, bool* missing) {
  *missing = false;
  WidePath wide;
  if (!HostPath(path, &wide)) return NoFile;
  HANDLE file = CreateFileW(wide.Text, GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return NoFile;
  }
  if (!IsPlainDiskFile(file)) {
    CloseHandle(file);
    return NoFile;
  }
  return FromHandle(file);
}

int QueryPath(const char* path, FileFacts* facts) {
  WidePath wide;
  if (!HostPath(path, &wide)) return -1;
  HANDLE file = CreateFileW(wide.Text, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD attributes = 0;
  bool known = FactsOf(file, facts, &attributes);
  CloseHandle(file);
  if (!known || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return -1;
  return 0;
}

namespace {

// The security identifier in a token's information of that class, or
// nullptr; the buffer holds it.
PSID TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind, unsigned char* buffer, DWORD size) {
  DWORD used = 0;
  if (!GetTokenInformation(token, kind, buffer, size, &used)) return nullptr;
  if (kind == TokenUser) return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE kind) {
  unsigned char buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(kind, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Why the open journal cannot be trusted, or nullptr when it can.
const char* DistrustOf(HANDLE file) {
  if (!IsPlainDiskFile(file)) return "not a regular file";
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "its owner cannot be read";
  }
  HANDLE token = nullptr;
  const char* distrust = nullptr;
  unsigned char user_buffer[256];
  PSID user = nullptr;
  TOKEN_ELEVATION elevation = {};
  DWORD used = 0;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    user = TokenSid(token, TokenUser, user_buffer, sizeof user_buffer);
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &used)) {
      elevation.TokenIsElevated = 0;
    }
  }
  bool elevated = elevation.TokenIsElevated != 0;
  if (user == nullptr) {
    distrust = "its owner cannot be read";
  } else if (!EqualSid(owner, user) &&
             !(elevated && IsWellKnown(owner, WinBuiltinAdministratorsSid))) {
    distrust = "owned by another user";
  } else if (access == nullptr) {
    distrust = "writable by others";
  } else {
    constexpr DWORD WriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                  DELETE | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < access->AceCount && distrust == nullptr; ++i) {
      void* entry = nullptr;
      if (!GetAce(access, i, &entry)) {
        distrust = "its access list cannot be read";
        break;
      }
      ACE_HEADER* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
          (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
        continue;
      }
      ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      PSID grantee = &allowed->SidStart;
      if ((allowed->Mask & WriteRights) == 0 || EqualSid(grantee, user) ||
          EqualSid(grantee, owner) || IsWellKnown(grantee, WinLocalSystemSid) ||
          IsWellKnown(grantee, WinBuiltinAdministratorsSid)) {
        continue;
      }
      distrust = "writable by others";
    }
  }
  if (token != nullptr) CloseHandle(token);
  LocalFree(descriptor);
  return distrust;
}

}  // namespace

FileHandle OpenJournalToTrust(const char* path, const char** distrust) {
  *distrust = nullptr;
  WidePath wide;
  if (!HostPath(path, &wide)) return NoFile;
  DWORD attributes = GetFileAttributesW(wide.Text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return NoFile;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    *distrust = "a link";
    return NoFile;
  }
  HANDLE file = CreateFileW(wide.Text, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return NoFile;
  *distrust = DistrustOf(file);
  if (*distrust != nullptr) {
    CloseHandle(file);
    return NoFile;
  }
  return FromHandle(file);
}

// The attribute word is put back as it was listed.
uint32_t RestorableMode(uint32_t was, uint32_t) { return was; }

int AllowOwnerWrite(const char* path) {
  WidePath wide;
  if (!HostPath(path, &wide)) return -1;
  DWORD word = GetFileAttributesW(wide.Text);
  if (word == INVALID_FILE_ATTRIBUTES || (word & NotAPlainFile) != 0) return -1;
  if ((word & FILE_ATTRIBUTE_READONLY) == 0) return 0;
  DWORD wanted = word & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(wide.Text, wanted) ? 0 : -1;
}

int SyncFileData(FileHandle file) { return FlushFileBuffers(AsHandle(file)) ? 0 : -1; }

// A new directory entry is kept with the file's own flush on Windows.
int SyncDirectoryOf(const char*) { return 0; }

// One call sets the last-write time and the attribute word; the creation
// and access times stay (0 leaves a time as it is).
int SetWriteTimeAndMode(FileHandle file, int64_t seconds, uint32_t nanoseconds, uint32_t mode) {
  FILE_BASIC_INFO basic = {};
  FILETIME written = FileTimeFromSeconds(seconds, nanoseconds);
  basic.LastWriteTime.LowPart = written.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(written.dwHighDateTime);
  DWORD attributes = mode & ~static_cast<DWORD>(NotAPlainFile);
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &basic, sizeof basic)) return 0;
  HANDLE changer = AttributeHandle(file);
  if (changer == INVALID_HANDLE_VALUE) return -1;
  bool done = SetFileInformationByHandle(changer, FileBasicInfo, &basic, sizeof basic) != 0;
  CloseHandle(changer);
  return done ? 0 : -1;
}
