// Makes the demo tree that the build's `demo` target brands: a few small
// real ZIP archives (stored entries, correct CRC-32) in a directory and its
// subdirectories, one file that only has an archive's name, and one
// read-only archive. An existing tree is left as it is, so that a second
// run shows the marked archives being passed by; remove the directory for
// a fresh one.
//
//   demo_tree DIRECTORY

#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string name;
  std::string data;
};

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// 2024-05-17 14:37:18 in the MS-DOS date and time fields.
constexpr uint32_t DosTime = (14u << 11) | (37u << 5) | (18u / 2);
constexpr uint32_t DosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;

std::string BuildZip(const std::vector<Entry>& entries, const std::string& comment) {
  std::string out;
  std::string directory;
  for (const Entry& entry : entries) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(entry.data);
    uint32_t size = static_cast<uint32_t>(entry.data.size());
    uint32_t name_length = static_cast<uint32_t>(entry.name.size());
    Put32(out, 0x04034B50);  // local header
    Put16(out, 10);          // version needed
    Put16(out, 0);           // flags
    Put16(out, 0);           // stored
    Put16(out, DosTime);
    Put16(out, DosDate);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, name_length);
    Put16(out, 0);
    out += entry.name;
    out += entry.data;

    Put32(directory, 0x02014B50);  // central directory header
    Put16(directory, 20);          // made by
    Put16(directory, 10);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, DosTime);
    Put16(directory, DosDate);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, name_length);
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // file comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += entry.name;
  }
  uint32_t directory_offset = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, 0x06054B50);  // end record
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directory_offset);
  Put16(out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

bool WriteWhole(const std::string& path, const std::string& bytes, mode_t mode) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = fclose(file) == 0 && ok;
  // The same afternoon for every file, so that no file starts out marked.
  struct timeval times[2] = {{1715956638, 0}, {1715956638, 0}};
  ok = ok && utimes(path.c_str(), times) == 0;
  return ok && chmod(path.c_str(), mode) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: demo_tree DIRECTORY\n");
    return 2;
  }
  const std::string root = argv[1];
  struct stat info;
  if (stat(root.c_str(), &info) == 0) return 0;

  for (const char* sub : {"", "/docs", "/docs/old"}) {
    if (mkdir((root + sub).c_str(), 0755) != 0) {
      perror((root + sub).c_str());
      return 1;
    }
  }
  struct File {
    const char* path;
    std::string bytes;
    mode_t mode;
  };
  const File files[] = {
      {"/GAMES.ZIP",
       BuildZip({{"README.TXT", "Three small games for a rainy night.\r\n"},
                 {"TETRIS.DOC", "Arrow keys move, space drops.\r\n"}},
                "old comment from an uploader"),
       0644},
      {"/docs/MANUAL.ZIP", BuildZip({{"MANUAL.TXT", "Chapter 1: getting started.\r\n"}}, ""), 0644},
      {"/docs/old/NOTES.ZIP", "These notes were never zipped; the name only looks like it.\n",
       0644},
      {"/docs/old/ARCHIVE.ZIP", BuildZip({{"OLD.TXT", "Kept read-only on purpose.\r\n"}}, ""),
       0444},
  };
  for (const File& file : files) {
    if (!WriteWhole(root + file.path, file.bytes, file.mode)) {
      perror((root + file.path).c_str());
      return 1;
    }
  }
  printf("demo tree made in %s\n", root.c_str());
  return 0;
}
