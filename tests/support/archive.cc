/*
 * Makes zip archives for tests, byte by byte in memory or by running python3 or zip, and reads
 * them back through unzip and a Python script. Entry data and comments pass to the script as hex,
 * so arbitrary bytes survive the command line. The in-memory builder collects local entries and
 * the central directory in separate strings and joins them at the end; the Zip64 variant cuts the
 * tail off that result and writes a new one. The little-endian readers and the comment replacement
 * work on strings alone.
 */
#include "support/archive.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    // 0u - 1 wraps to all ones and keeps the polynomial, 0u - 0 masks it out, so it is applied
    // only when the bit shifted out was set.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Low byte first. Bits above 15 are dropped, so names, comments and entry counts must stay within
// 65535.
void Put16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first: 0x04034B50 comes out as the bytes 50 4B 03 04, which start with "PK".
void Put32(std::string* out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::string ToolPath() { return std::string(KESTOVAN_SOURCE_DIR) + "/tests/support/zip_tool.py"; }

std::string EntryArguments(const std::vector<ZipEntry>& entries) {
  std::string arguments;
  for (const ZipEntry& entry : entries) {
    arguments += " " + ShellQuote(entry.name + "=" + Hex(entry.data));
  }
  return arguments;
}

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& entries, const std::string& comment) {
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    // Taken before the header is appended, because the directory must point at the header's first
    // byte. A header has 30 fixed bytes, so after a first entry "a" with 3 bytes of data the next
    // offset is 34.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(entry.data);
    uint32_t size = static_cast<uint32_t>(entry.data.size());
    Put32(&out, 0x04034B50);
    Put16(&out, 10);      // version needed
    Put16(&out, 0);       // flags
    Put16(&out, 0);       // stored
    Put16(&out, 0x6000);  // time
    Put16(&out, 0x5A21);  // date
    Put32(&out, crc);
    // Compressed and uncompressed size, equal because the data is stored.
    Put32(&out, size);
    Put32(&out, size);
    Put16(&out, static_cast<uint32_t>(entry.name.size()));
    Put16(&out, 0);
    out += entry.name;
    out += entry.data;

    Put32(&directory, 0x02014B50);
    Put16(&directory, 20);
    Put16(&directory, 10);
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put16(&directory, 0x6000);
    Put16(&directory, 0x5A21);
    Put32(&directory, crc);
    Put32(&directory, size);
    Put32(&directory, size);
    Put16(&directory, static_cast<uint32_t>(entry.name.size()));
    // Extra field length, comment length, disk number and internal attributes, then the external
    // attributes in 32 bits.
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put32(&directory, 0);
    Put32(&directory, offset);
    directory += entry.name;
  }
  // Must be read before the directory is appended, while out still ends where the directory will
  // begin.
  uint32_t directory_offset = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(&out, 0x06054B50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint32_t>(entries.size()));
  Put16(&out, static_cast<uint32_t>(entries.size()));
  Put32(&out, static_cast<uint32_t>(directory.size()));
  Put32(&out, directory_offset);
  Put16(&out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

std::string BuildZip64(const std::vector<ZipEntry>& entries, const std::string& comment) {
  std::string plain = BuildZip(entries, comment);
  // The end record has 22 fixed bytes before its comment. Counting back from the known length
  // finds it even when the comment itself contains a signature.
  size_t record = plain.size() - 22 - comment.size();
  uint32_t directory_size = ReadLittle32(plain, record + 12);
  uint32_t directory_offset = ReadLittle32(plain, record + 16);
  uint32_t count = ReadLittle16(plain, record + 10);
  std::string out = plain.substr(0, record);
  uint32_t zip64_record = static_cast<uint32_t>(out.size());
  Put32(&out, 0x06064B50);
  // 44 is the 56-byte record without its 4-byte signature and this 8-byte size field.
  Put32(&out, 44);  // size of the rest of this record, 64-bit
  Put32(&out, 0);
  Put16(&out, 45);  // made by
  Put16(&out, 45);  // needed
  Put32(&out, 0);   // this disk
  Put32(&out, 0);   // directory's disk
  // Entries on this disk, then in total; each 64-bit value is written as its low half and a zero
  // high half.
  Put32(&out, count);
  Put32(&out, 0);
  Put32(&out, count);
  Put32(&out, 0);
  Put32(&out, directory_size);
  Put32(&out, 0);
  Put32(&out, directory_offset);
  Put32(&out, 0);
  Put32(&out, 0x07064B50);
  Put32(&out, 0);  // disk of the Zip64 end record
  Put32(&out, zip64_record);
  Put32(&out, 0);
  Put32(&out, 1);  // disks in total
  Put32(&out, 0x06054B50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, 0xFFFF);
  Put16(&out, 0xFFFF);
  Put32(&out, 0xFFFFFFFFu);
  Put32(&out, 0xFFFFFFFFu);
  Put16(&out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

void WriteZipWithPython(const std::string& path, const std::vector<ZipEntry>& entries,
                        const std::string& comment, bool zip64) {
  std::string command = "python3 " + ShellQuote(ToolPath()) + " make " + ShellQuote(path) + " " +
                        ShellQuote(Hex(comment)) + (zip64 ? " --zip64" : "") +
                        EntryArguments(entries);
  // A fatal assertion only returns from this function, so the calling test goes on unless it
  // checks for the failure.
  ASSERT_EQ(0, RunShell(command)) << command;
}

void WriteZipWithInfoZip(const std::string& path, const std::vector<ZipEntry>& entries,
                         const std::string& comment) {
  TempDir staging;
  std::string names;
  for (const ZipEntry& entry : entries) {
    WriteFile(staging / entry.name, entry.data);
    names += " " + ShellQuote(entry.name);
  }
  // Beside the staging directory, not in it, so it cannot collide with an entry's name.
  std::string comment_file = staging.path() + ".comment";
  WriteFile(comment_file, comment);
  // The command changes directory first, so path must be absolute. The second zip run reads the
  // comment from standard input.
  std::string command = "cd " + ShellQuote(staging.path()) + " && zip -q -X " + ShellQuote(path) +
                        names + " && zip -q -z " + ShellQuote(path) + " < " +
                        ShellQuote(comment_file);
  int status = RunShell(command);
  // Removed before the assertion, which would return early and leave the file behind.
  RunShell("rm -f " + ShellQuote(comment_file));
  ASSERT_EQ(0, status) << command;
}

bool UnzipTestPasses(const std::string& path) {
  return RunShell("unzip -tqq " + ShellQuote(path) + " >/dev/null 2>&1") == 0;
}

std::string UnzipComment(const std::string& path) {
  std::string output = ShellOutput("unzip -z " + ShellQuote(path) + " 2>/dev/null");
  size_t line_end = output.find('\n');
  if (line_end == std::string::npos) return "";
  return output.substr(line_end + 1);
}

std::string PythonZipComment(const std::string& path) {
  std::string output = ShellOutput("python3 " + ShellQuote(ToolPath()) + " comment " +
                                   ShellQuote(path) + " 2>/dev/null");
  // No output at all counts as a refusal; an empty comment has to arrive as a bare newline, which
  // becomes "" below.
  if (output.empty()) return "<bad zip>";
  if (output.back() == '\n') output.pop_back();
  return FromHex(output);
}

bool PythonReadsEntries(const std::string& path, const std::vector<ZipEntry>& entries) {
  return RunShell("python3 " + ShellQuote(ToolPath()) + " check " + ShellQuote(path) +
                  EntryArguments(entries) + " 2>/dev/null") == 0;
}

std::string ReaderView(const std::string& path) {
  std::string quoted = ShellQuote(path);
  return ShellOutput("python3 " + ShellQuote(ToolPath()) + " view " + quoted + " 2>&1") +
         "unzip -l:\n" + ShellOutput("unzip -qql " + quoted + " 2>/dev/null") +
         "unzip -t: " + std::to_string(RunShell("unzip -tqq " + quoted + " >/dev/null 2>&1")) +
         "\nunzip -p: " + ShellOutput("unzip -p " + quoted + " 2>/dev/null | sha256sum") + "\n";
}

int64_t LastEndRecordOffset(const std::string& bytes) {
  // Starts one past the last position where 4 bytes fit, since i-- lowers it before the body runs:
  // 22 bytes give 18 first and 0 last. Fewer than 4 bytes skip the loop.
  for (size_t i = bytes.size() >= 4 ? bytes.size() - 4 + 1 : 0; i-- > 0;) {
    if (bytes.compare(i, 4, "PK\x05\x06") == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

// The archive must contain an end record signature, because the -1 of a failed search is not
// handled here.
std::string WithEndComment(const std::string& archive, const std::string& comment) {
  // The comment length is the record's last field, 20 bytes in.
  std::string bytes = archive.substr(0, static_cast<size_t>(LastEndRecordOffset(archive)) + 20);
  bytes += static_cast<char>(comment.size() & 0xFF);
  bytes += static_cast<char>((comment.size() >> 8) & 0xFF);
  return bytes + comment;
}

uint16_t ReadLittle16(const std::string& bytes, size_t at) {
  // Without the unsigned casts a byte such as 0x80 could be sign-extended and set the upper bits.
  // Both at and at + 1 must lie inside bytes.
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

uint32_t ReadLittle32(const std::string& bytes, size_t at) {
  // Widened before the shift, as a uint16_t would be promoted to int and a high half of 0x8000
  // would not fit.
  return ReadLittle16(bytes, at) | (static_cast<uint32_t>(ReadLittle16(bytes, at + 2)) << 16);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that both digit indexes stay within 0 to 15; 0x4B gives "4b".
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // An odd last digit is ignored. std::stoi throws when a pair does not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}
