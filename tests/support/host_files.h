#pragma once

#include <time.h>

#include <cstdint>
#include <string>

// A file's facts as the host keeps them, for the tests of both hosts:
// never through a link. Each records a test failure when the file cannot
// be reached.

// The last-write time, to the host's own resolution (a nanosecond here, a
// hundred on Windows).
struct timespec WriteTimeOf(const std::string& path);
void SetWriteTime(const std::string& path, int64_t seconds, long nanoseconds);
int64_t FileSizeOf(const std::string& path);
// No write permission for the owner; the read-only attribute on Windows.
bool IsReadOnlyFile(const std::string& path);
// Makes the file read-only (mode 0444) or writable (0644); on Windows sets
// or clears the read-only attribute and keeps the others. False when that
// fails.
bool SetReadOnlyFile(const std::string& path, bool read_only);
// What the host keeps of a file's permissions, to compare before and
// after: the mode's permission bits, or the attribute word on Windows.
unsigned PermissionsOf(const std::string& path);

// The process's current directory ("" when it cannot be read), and a
// change of it; false when the change fails.
std::string CurrentDirectory();
bool ChangeDirectory(const std::string& path);

// True where the real readers and writers of the suite (Python's zipfile,
// Info-ZIP's zip and unzip) can be run from a test: not from a Windows
// program under Wine, whose archives the end-to-end run checks with them
// instead.
bool RealReadersRun();
