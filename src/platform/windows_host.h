#pragma once

// What every Windows platform file shares: the system headers, the text
// conversions between the program's UTF-8 and the W functions' UTF-16,
// and the path form for long paths.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The program's own DeleteFile bears this name.
#undef DeleteFile

#include <cstdint>

#include "platform/limits.h"

// Room for a path as UTF-16: every UTF-8 path that fits a path buffer
// fits here, made absolute and with the extended-length prefix.
constexpr int WidePathSize = 2 * PathBufferSize + 16;

struct WidePath {
  wchar_t Text[WidePathSize];
};

// UTF-8 into UTF-16 with its NUL; false when the text is not UTF-8 or does
// not fit. count -1 converts up to the NUL.
bool WideFromUtf8(const char* text, int count, wchar_t* wide, int size);
// UTF-16 into UTF-8 with its NUL (an unpaired surrogate becomes U+FFFD);
// the byte count without the NUL, or -1 when it does not fit.
int Utf8FromWide(const wchar_t* wide, int count, char* text, int size);

// The path for a W call: converted, and a long one made absolute (".." and
// "." resolved, '/' turned into '\') and put into the extended-length form
// "\\?\" or "\\?\UNC\", which the system takes beyond MAX_PATH. So is
// a path with a name that ends in '.' or ' ' (which the system's path rule
// would drop): from that name on it is taken as it is, so that the walk
// reaches "sub." and never "sub" in its place. Any other short path stays
// as the user wrote it. False when it cannot be converted.
bool HostPath(const char* path, WidePath* out);

// FILETIME ticks (100 ns since 1601) and seconds since 1970, both UTC;
// seconds are rounded down.
int64_t SecondsFromFileTime(const FILETIME& time);
FILETIME FileTimeFromSeconds(int64_t seconds);
// The nanoseconds of the time past its SecondsFromFileTime, to the tick,
// and the time of seconds and nanoseconds (to the tick) back.
uint32_t NanosecondsOfFileTime(const FILETIME& time);
FILETIME FileTimeFromSeconds(int64_t seconds, uint32_t nanoseconds);

// The system's directory listing as the search calls it
// (FindFirstFileExW for every name, FindNextFileW, FindClose); a test may
// stand in for it to deliver what a real volume gives and Wine cannot
// make (reparse points, a listing refused). nullptr puts the system's back.
struct DirectoryListing {
  virtual ~DirectoryListing() = default;
  virtual HANDLE First(const wchar_t* pattern, WIN32_FIND_DATAW* data) = 0;
  virtual BOOL Next(HANDLE search, WIN32_FIND_DATAW* data) = 0;
  virtual BOOL Close(HANDLE search) = 0;
};
void UseListing(DirectoryListing* listing);
