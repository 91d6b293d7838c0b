#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
  std::string name;
  std::string data;
};

// A valid archive of stored entries, built byte by byte; the end record
// carries comment. Also lets a test place bytes where a writer would not.
std::string BuildZip(const std::vector<ZipEntry>& entries, const std::string& comment);

// The same archive with Zip64 end records: a Zip64 end record and its
// locator stand before the end record, whose counts, directory size and
// offset are all ones as a Zip64 writer leaves them.
std::string BuildZip64(const std::vector<ZipEntry>& entries, const std::string& comment);

// Archives made by real writers.
void WriteZipWithPython(const std::string& path, const std::vector<ZipEntry>& entries,
                        const std::string& comment, bool zip64 = false);
void WriteZipWithInfoZip(const std::string& path, const std::vector<ZipEntry>& entries,
                         const std::string& comment);

// Real readers.
bool UnzipTestPasses(const std::string& path);
// The comment as `unzip -z` prints it (its first line, the archive name, is
// dropped), or "" when unzip fails.
std::string UnzipComment(const std::string& path);
// The comment as Python's zipfile reads it; "<bad zip>" when it refuses.
std::string PythonZipComment(const std::string& path);
// True when zipfile tests the archive and every entry reads back as given.
bool PythonReadsEntries(const std::string& path, const std::vector<ZipEntry>& entries);

// What real readers make of the archive's entries, its comment left out:
// zipfile's entries with a digest of each one's data (or why it cannot be
// read), unzip's listing, its test status and the bytes it extracts. Two
// archives that readers take for the same entries give the same view.
std::string ReaderView(const std::string& path);

// Offset of the last end record signature in bytes, or -1.
int64_t LastEndRecordOffset(const std::string& bytes);
// The archive as a run with comment leaves it: everything up to its last
// end record's comment length, the new length and comment, nothing after.
std::string WithEndComment(const std::string& archive, const std::string& comment);
uint16_t ReadLittle16(const std::string& bytes, size_t at);
uint32_t ReadLittle32(const std::string& bytes, size_t at);

std::string Hex(const std::string& bytes);
std::string FromHex(const std::string& hex);
