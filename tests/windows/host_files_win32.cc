// The file facts of the tests over Win32: the attributes and times that
// the W calls give, never through a reparse point.
#include <gtest/gtest.h>

#include "platform/windows_host.h"
#include "support/host_files.h"
#include "windows/windows_support.h"

namespace {

// 100-nanosecond ticks between 1601 and 1970.
constexpr int64_t TicksTo1970 = 116444736000000000LL;

// On failure the test is marked failed and zeroed data is returned, so callers go on with size 0
// and no attributes. The call describes a link itself and not its target.
WIN32_FILE_ATTRIBUTE_DATA DataOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  EXPECT_TRUE(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) << path;
  return data;
}

}  // namespace

struct timespec WriteTimeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = DataOf(path);
  int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                   data.ftLastWriteTime.dwLowDateTime) -
                  TicksTo1970;
  struct timespec time = {};
  time.tv_sec = static_cast<time_t>(ticks / 10000000);
  time.tv_nsec = static_cast<long>(ticks % 10000000) * 100;
  return time;
}

void SetWriteTime(const std::string& path, int64_t seconds, long nanoseconds) {
  // Asking only to write attributes is enough for SetFileTime and also works on a read-only file.
  // The reparse flag makes a link's own time change, not its target's.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
  // Nanoseconds below a full tick are dropped: 150 becomes 1 tick.
  int64_t ticks = seconds * 10000000 + nanoseconds / 100 + TicksTo1970;
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The result is kept so that the handle is closed before a failed assertion returns.
  bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
  CloseHandle(file);
  ASSERT_TRUE(set) << path;
}

int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = DataOf(path);
  return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool IsReadOnlyFile(const std::string& path) {
  return (DataOf(path).dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool SetReadOnlyFile(const std::string& path, bool read_only) {
  std::wstring wide = Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                         : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  return SetFileAttributesW(wide.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes) !=
         0;
}

// This is the raw Win32 attribute word, not POSIX mode bits, so it serves for comparing before and
// after.
unsigned PermissionsOf(const std::string& path) {
  return static_cast<unsigned>(DataOf(path).dwFileAttributes);
}

std::string CurrentDirectory() {
  wchar_t buffer[32768];
  DWORD length = GetCurrentDirectoryW(32768, buffer);
  // A length that does not fit is the size needed, not a count of characters written, so the
  // buffer is not used then.
  if (length == 0 || length >= 32768) return std::string();
  return Utf8(std::wstring(buffer, length));
}

// The current directory belongs to the whole process, so later relative paths everywhere resolve
// against the new one.
bool ChangeDirectory(const std::string& path) {
  return SetCurrentDirectoryW(Wide(path).c_str()) != 0;
}

bool RealReadersRun() { return false; }
