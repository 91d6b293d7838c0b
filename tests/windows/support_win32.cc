// The tests' file and capture helpers over Win32, for the Windows suite:
// temp directories under the system's temp folder, files written and read
// through the W calls (so UTF-8 and long paths work as in the program).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/windows_host.h"
#include "report/log.h"
#include "support/archive.h"
#include "support/descriptors.h"
#include "support/stdout_capture.h"
#include "support/temp_dir.h"
#include "windows/windows_support.h"

// A path that HostPath refuses becomes an empty string, so the Win32 call that receives it fails
// instead of reaching some other file.
std::wstring Wide(const std::string& text) {
  WidePath wide;
  if (!HostPath(text.c_str(), &wide)) return std::wstring();
  return wide.Text;
}

std::string Utf8(const std::wstring& text) {
  // One UTF-16 unit needs at most three bytes of UTF-8, and a surrogate pair needs four for its
  // two units, so three per unit is enough. The extra byte keeps the buffer from being empty when
  // the text is.
  std::string out(text.size() * 3 + 1, '\0');
  int length = Utf8FromWide(text.c_str(), static_cast<int>(text.size()), out.data(),
                            static_cast<int>(out.size()));
  out.resize(length < 0 ? 0 : static_cast<size_t>(length));
  return out;
}

namespace {

// Removes a tree whatever its attributes; reparse points are removed
// themselves, never what they name.
void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, such as one a test has guarded, so the attributes are
  // cleared first.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        // Following these two entries would recurse into the same folder without end or climb into
        // its parent.
        if (name == L"." || name == L"..") continue;
        RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(search, &data));
      // The search handle has to be closed before RemoveDirectoryW below, because a folder that is
      // still open does not go away.
      FindClose(search);
    }
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, base);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small. The
  // placeholder path set here lacks the "kestovan-test-" mark, so the destructor leaves it alone.
  if (length == 0 || length > MAX_PATH) {
    ADD_FAILURE() << "no temp folder";
    path_ = "C:\\nonexistent";
    return;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[64];
    // The process id keeps test processes running side by side apart, and the counter does so for
    // the directories of one process. A leftover folder of the same name makes CreateDirectoryW
    // fail, and the next number is tried.
    swprintf(name, 64, L"kestovan-test-%lu-%u", GetCurrentProcessId(), ++counter);
    std::wstring path = std::wstring(base) + name;
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = Utf8(path);
      return;
    }
  }
  ADD_FAILURE() << "cannot make a temp directory";
  path_ = "C:\\nonexistent";
}

TempDir::~TempDir() {
  // Only a path carrying the constructor's mark is removed recursively.
  if (path_.find("kestovan-test-") != std::string::npos) RemoveTree(Wide(path_));
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + "\\" + relative;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << "cannot write " << path;
  DWORD done = 0;
  bool written =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) != 0;
  // Closed before the assertion, which returns from the function when it fails and would leave the
  // handle open.
  CloseHandle(file);
  ASSERT_TRUE(written && done == bytes.size()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened reads as empty, without a test failure.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeDirectory(const std::string& path) {
  // Every missing level, the deepest last.
  for (size_t at = path.find_first_of("\\/", 3);; at = path.find_first_of("\\/", at + 1)) {
    // The search starts at index 3 to step over a drive root: "C:\a\b" gives "C:\a" first, then
    // the whole path.
    std::string level = at == std::string::npos ? path : path.substr(0, at);
    // The result is ignored because levels that already exist fail here; the check after the loop
    // decides.
    CreateDirectoryW(Wide(level).c_str(), nullptr);
    if (at == std::string::npos) break;
  }
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Wide(path).c_str())) << path;
}

// No POSIX shell here: the Windows suite runs no command through one.
int RunShell(const std::string&) { return -1; }
std::string ShellOutput(const std::string&) { return std::string(); }
std::string ShellQuote(const std::string& text) { return "\"" + text + "\""; }

namespace {
// There is room for one saved handle, so two captures must not overlap.
HANDLE saved_output = INVALID_HANDLE_VALUE;
}  // namespace

// Standard output is the process's standard handle, which the log writes
// to: the capture swaps that handle for a scratch file.
StdoutCapture::StdoutCapture() {
  // Text logged before the capture is flushed while the old handle is still in place, or it would
  // land in the scratch file.
  LogFlush();
  fflush(stdout);
  static TempDir* scratch = new TempDir;
  static unsigned counter = 0;
  path_ = *scratch / ("stdout-" + std::to_string(++counter));
  HANDLE file = CreateFileW(Wide(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot capture standard output";
    path_.clear();
    return;
  }
  saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
  // Just a flag here: Finish puts the handle back while it is not negative, then sets it to -1.
  saved_ = 1;
  SetStdHandle(STD_OUTPUT_HANDLE, file);
}

StdoutCapture::~StdoutCapture() { Finish(); }

// A second call, such as the destructor's after an explicit one, finds the flag at -1 and the path
// empty, and returns an empty string.
std::string StdoutCapture::Finish() {
  LogFlush();
  fflush(stdout);
  if (saved_ >= 0) {
    // The scratch file's handle is kept nowhere else, so it is taken back from the standard slot
    // before the old one is restored.
    HANDLE file = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
    CloseHandle(file);
    saved_ = -1;
  }
  if (path_.empty()) return std::string();
  std::string text = ReadFile(path_);
  DeleteFileW(Wide(path_).c_str());
  path_.clear();
  return text;
}

std::string EndRecordComment(const std::string& archive) {
  int64_t at = LastEndRecordOffset(archive);
  // The fixed part of an end record is 22 bytes, with the comment's length in its last two, at
  // offset 20. For the comment "old" that length is 3, and the text starts at offset 22.
  if (at < 0 || static_cast<size_t>(at) + 22 > archive.size()) return "<no end record>";
  size_t length = ReadLittle16(archive, static_cast<size_t>(at) + 20);
  return archive.substr(static_cast<size_t>(at) + 22, length);
}

// The process's open handles: a comment file left open is one more.
int OpenDescriptors() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  return static_cast<int>(count);
}
