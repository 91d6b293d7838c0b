#include "platform/windows_host.h"

#include <wchar.h>

namespace {

// Paths from this length on get the extended-length form: the plain form
// ends at MAX_PATH, and a directory's own name has to leave room for an
// 8.3 name inside it.
constexpr size_t LongPathLength = MAX_PATH - 12;

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t EpochTicks = 116444736000000000LL;
constexpr int64_t TicksPerSecond = 10000000;

}  // namespace

bool WideFromUtf8(const char* text, int count, wchar_t* wide, int size) {
  if (size <= 0) return false;
  if (count == 0 || (count < 0 && text[0] == '\0')) {
    wide[0] = L'\0';
    return true;
  }
  int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, count, wide, size);
  if (got <= 0) return false;
  if (count >= 0) {
    if (got >= size) return false;
    wide[got] = L'\0';
  }
  return true;
}

int Utf8FromWide(const wchar_t* wide, int count, char* text, int size) {
  if (size <= 0) return -1;
  if (count < 0) count = static_cast<int>(wcslen(wide));
  if (count == 0) {
    text[0] = '\0';
    return 0;
  }
  int got = WideCharToMultiByte(CP_UTF8, 0, wide, count, text, size, nullptr, nullptr);
  if (got <= 0 || got >= size) return -1;
  text[got] = '\0';
  return got;
}

bool HostPath(const char* path, WidePath* out) {
  if (!WideFromUtf8(path, -1, out->Text, WidePathSize)) return false;
  size_t length = wcslen(out->Text);
  if (length < LongPathLength || wcsncmp(out->Text, L"\\\\?\\", 4) == 0 ||
      wcsncmp(out->Text, L"\\\\.\\", 4) == 0) {
    return true;
  }
  // The extended form is taken literally: no "..", no '/', no relative
  // part. The system's own full-path rule resolves them first.
  WidePath full;
  DWORD full_length = GetFullPathNameW(out->Text, WidePathSize, full.Text, nullptr);
  if (full_length == 0 || full_length >= static_cast<DWORD>(WidePathSize)) return false;
  const wchar_t* prefix = L"\\\\?\\";
  const wchar_t* rest = full.Text;
  if (full.Text[0] == L'\\' && full.Text[1] == L'\\') {
    prefix = L"\\\\?\\UNC\\";
    rest = full.Text + 2;
  }
  size_t prefix_length = wcslen(prefix);
  size_t rest_length = wcslen(rest);
  if (prefix_length + rest_length + 1 > static_cast<size_t>(WidePathSize)) return false;
  wmemcpy(out->Text, prefix, prefix_length);
  wmemcpy(out->Text + prefix_length, rest, rest_length + 1);
  return true;
}

int64_t SecondsFromFileTime(const FILETIME& time) {
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                       time.dwLowDateTime) -
                  EpochTicks;
  int64_t seconds = ticks / TicksPerSecond;
  if (ticks % TicksPerSecond < 0) --seconds;
  return seconds;
}

FILETIME FileTimeFromSeconds(int64_t seconds) {
  uint64_t ticks = static_cast<uint64_t>(seconds * TicksPerSecond + EpochTicks);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}
