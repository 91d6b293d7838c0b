#include <wchar.h>

#include "platform/windows_host.h"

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

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether the name of count characters is "." or "..".
bool IsDotName(const wchar_t* name, size_t count) {
  return (count == 1 && name[0] == L'.') || (count == 2 && name[0] == L'.' && name[1] == L'.');
}

// Where the first name begins that the system's path rule would change
// (one that ends in '.' or ' ', as names made through the extended form
// may), or -1 when there is none, or when a "." or ".." follows it, which
// only that rule resolves.
long LiteralFrom(const wchar_t* path) {
  long literal = -1;
  size_t start = 0;
  for (size_t at = 0;; ++at) {
    wchar_t c = path[at];
    if (c != L'\0' && !IsSeparator(c) && c != L':') continue;
    size_t count = at - start;
    if (count > 0) {
      bool dot_name = IsDotName(path + start, count);
      if (dot_name && literal >= 0) return -1;
      wchar_t last = path[at - 1];
      if (!dot_name && literal < 0 && (last == L'.' || last == L' ')) {
        literal = static_cast<long>(start);
      }
    }
    if (c == L'\0') return literal;
    start = at + 1;
  }
}

}  // namespace

bool HostPath(const char* path, WidePath* out) {
  if (!WideFromUtf8(path, -1, out->Text, WidePathSize)) return false;
  size_t length = wcslen(out->Text);
  if (wcsncmp(out->Text, L"\\\\?\\", 4) == 0 || wcsncmp(out->Text, L"\\\\.\\", 4) == 0) {
    return true;
  }
  long literal = LiteralFrom(out->Text);
  if (length < LongPathLength && literal < 0) return true;
  // The extended form is taken literally: no "..", no '/', no relative
  // part. The system's own full-path rule resolves them first, in the
  // part before a name that it would change; from that name on the path
  // is taken as it is, so that "sub." stays "sub.".
  WidePath full;
  WidePath head;
  const wchar_t* tail = L"";
  if (literal >= 0) {
    wmemcpy(head.Text, out->Text, static_cast<size_t>(literal));
    head.Text[literal] = L'\0';
    if (literal == 0) wcscpy(head.Text, L".");
    tail = out->Text + literal;
  } else {
    wcscpy(head.Text, out->Text);
  }
  DWORD full_length = GetFullPathNameW(head.Text, WidePathSize, full.Text, nullptr);
  if (full_length == 0 || full_length >= static_cast<DWORD>(WidePathSize)) return false;
  if (literal >= 0) {
    if (!IsSeparator(full.Text[full_length - 1])) {
      if (full_length + 1 >= static_cast<DWORD>(WidePathSize)) return false;
      full.Text[full_length++] = L'\\';
    }
    size_t tail_length = wcslen(tail);
    if (full_length + tail_length + 1 > static_cast<size_t>(WidePathSize)) return false;
    for (size_t i = 0; i <= tail_length; ++i) {
      full.Text[full_length + i] = tail[i] == L'/' ? L'\\' : tail[i];
    }
  }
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

FILETIME FileTimeFromSeconds(int64_t seconds) { return FileTimeFromSeconds(seconds, 0); }

uint32_t NanosecondsOfFileTime(const FILETIME& time) {
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                       time.dwLowDateTime) -
                  EpochTicks;
  int64_t rest = ticks % TicksPerSecond;
  if (rest < 0) rest += TicksPerSecond;
  return static_cast<uint32_t>(rest * 100);
}

FILETIME FileTimeFromSeconds(int64_t seconds, uint32_t nanoseconds) {
  uint64_t ticks = static_cast<uint64_t>(seconds * TicksPerSecond + EpochTicks + nanoseconds / 100);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}
