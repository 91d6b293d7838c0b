// Writes the seed corpus for zip_comment_fuzz into the folder named on the
// command line: archives of the test suite's builders and real writers,
// each behind the fuzz target's four-byte header (Bufstep choice, comment
// length, spare).

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/archive.h"
#include "support/temp_dir.h"

namespace {

// The length goes in low byte first, the order in which the fuzz target puts it together again.
// For 8192 the two bytes are 0x00 and 0x20, and since the target takes the value modulo 8193, 8192
// survives as the longest comment a seed can ask for.
std::string Header(int bufstep_choice, int comment_length) {
  std::string header;
  header += static_cast<char>(bufstep_choice);
  header += static_cast<char>(comment_length & 0xFF);
  header += static_cast<char>((comment_length >> 8) & 0xFF);
  // The target adds this byte to the size it passes to the writer, so zero makes that size the
  // true one.
  header += '\0';
  return header;
}

std::vector<ZipEntry> Sample() {
  return {{"readme.txt", "Kestovan seed text\n"}, {"data.bin", std::string(3000, '\x5a')}};
}

std::string RealArchive(bool zip64, const std::string& comment) {
  TempDir scratch;
  WriteZipWithPython(scratch / "a.zip", Sample(), comment, zip64);
  return ReadFile(scratch / "a.zip");
}

// Info-ZIP writing to a pipe sets data descriptors behind every entry.
std::string StreamedArchive() {
  TempDir scratch;
  WriteFile(scratch / "a.txt", "streamed entry\n");
  // The cat keeps zip's output a pipe. Redirected straight to s.zip, the output would be a file
  // zip can seek in, and it could go back to fill in the sizes.
  RunShell("cd " + ShellQuote(scratch.path()) + " && zip -q - a.txt | cat > s.zip");
  return ReadFile(scratch / "s.zip");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_corpus FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  std::string plain = BuildZip(Sample(), "");
  // Read as an end record, this text claims a comment of 0x6666 = 26214 bytes, taken from two f
  // characters at offset 20, while only 34 - 22 = 12 bytes follow. A search from the end of the
  // file meets it before the real record.
  std::string fake = std::string("PK\x05\x06", 4) + std::string(30, 'f');
  struct Seed {
    const char* name;
    std::string header;
    std::string bytes;
  } seeds[] = {
      {"no_comment", Header(4, 40), plain},
      {"long_comment", Header(0, 16), BuildZip(Sample(), std::string(6000, 'c'))},
      {"long_new_comment", Header(6, 8192), BuildZip(Sample(), "old")},
      {"zip64", Header(1, 12), BuildZip64(Sample(), "z")},
      {"python_zip64", Header(2, 12), RealArchive(true, "py")},
      {"python", Header(3, 0), RealArchive(false, "")},
      {"data_descriptors", Header(4, 5), StreamedArchive()},
      {"tiny", Header(0, 1), BuildZip({{"a", "b"}}, "")},
      {"empty_archive", Header(4, 3), BuildZip({}, "")},
      {"header_only", Header(4, 3), std::string("PK\x03\x04", 4)},
      {"junk_after_record", Header(5, 30), plain + std::string(700, '\x00') + "junk"},
      {"fake_signature_in_comment", Header(7, 2), BuildZip(Sample(), fake)},
      {"fake_signature_at_end", Header(4, 2), plain + std::string("PK\x05\x06", 4)},
      {"record_cut_short", Header(4, 2), plain.substr(0, plain.size() - 5)},
      {"glued", Header(0, 20), RealArchive(false, "a") + plain},
      {"glued_three", Header(4, 9), plain + BuildZip64(Sample(), "") + RealArchive(false, "c")},
      {"glued_tail", Header(4, 9), BuildZip({{"s", "t"}}, "") + plain.substr(40)},
      {"followed_by_a_head", Header(4, 9), plain + plain.substr(0, 60)},
      {"followed_by_an_empty_archive", Header(4, 9), plain + BuildZip({}, "")},
  };
  // The name becomes the file name, so it has to be unique for a seed to keep its own file.
  for (const Seed& seed : seeds) {
    WriteFile(folder + "/" + seed.name, seed.header + seed.bytes);
  }
  return 0;
}
