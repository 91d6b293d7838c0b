// Brands every input as an archive and checks the writer's promise: the
// result is Branded only for a consistent archive that now ends in the new
// comment, with nothing before its end record changed and no ZIP structure
// cut away after its old comment (readers would take such bytes for more
// archive, as with archives glued together); any other result leaves the
// file byte for byte and its last-write time as they were.
//
// Input: byte 0 picks Bufstep (its low three bits), the full reach (bit 3)
// and passing by the same comment (bit 4), bytes 1 and 2 the comment
// length (modulo 8193), byte 3 is spare; the rest is the archive's bytes.

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brand/zip_comment.h"
#include "platform/files.h"
#include "state/comment_text.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

constexpr size_t HeaderSize = 4;
constexpr int Bufsteps[] = {SmallestBufstep, 300,  511,  1024,
                            DefaultBufstep,  4096, 8192, LargestBufstep};
constexpr time_t KnownSeconds = 1000000000;
constexpr long KnownNanoseconds = 123456789;

char ScratchDirectory[200];
char ArchivePath[256];
unsigned char Before[1 << 20];
unsigned char After[(1 << 20) + 8192 + 64];

void RemoveScratch() {
  unlink(ArchivePath);
  rmdir(ScratchDirectory);
}

void Violation(const char* what) {
  fprintf(stderr, "zip_comment_fuzz: %s\n", what);
  RemoveScratch();
  abort();
}

uint32_t Little16(const unsigned char* at) { return at[0] | (at[1] << 8); }

uint32_t Little32(const unsigned char* at) {
  return Little16(at) | (static_cast<uint32_t>(Little16(at + 2)) << 16);
}

bool IsSignature(const unsigned char* at, const ZipSignature& signature) {
  return memcmp(at, signature.Bytes, SignatureSize) == 0;
}

void MakeScratchPath() {
  const char* base = getenv("TMPDIR");
  struct stat status;
  // A memory file system keeps the runs fast where the host has one.
  if (stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode)) base = "/dev/shm";
  if (base == nullptr) base = "/tmp";
  snprintf(ScratchDirectory, sizeof ScratchDirectory, "%s/kestovan-fuzz-XXXXXX", base);
  if (mkdtemp(ScratchDirectory) == nullptr) Violation("no scratch directory");
  snprintf(ArchivePath, sizeof ArchivePath, "%s/a.zip", ScratchDirectory);
  atexit(RemoveScratch);
}

// A comment without the record signature in it, as the comment file
// loader insists.
void SetComment(int length) {
  CommentText = {};
  for (int i = 0; i < length; ++i) CommentText.Text[i] = static_cast<char>('a' + (i * 7) % 26);
  CommentText.Length = length;
}

void WriteArchive(const unsigned char* bytes, size_t size) {
  int file = open(ArchivePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) Violation("cannot write the archive");
  size_t done = 0;
  while (done < size) {
    ssize_t put = write(file, bytes + done, size - done);
    if (put <= 0) Violation("cannot write the archive");
    done += static_cast<size_t>(put);
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, {KnownSeconds, KnownNanoseconds}};
  if (futimens(file, times) != 0) Violation("cannot set the archive's time");
  close(file);
}

size_t ReadArchive(struct timespec* write_time) {
  int file = open(ArchivePath, O_RDONLY);
  if (file < 0) Violation("cannot read the archive back");
  struct stat status;
  if (fstat(file, &status) != 0) Violation("cannot read the archive back");
  if (static_cast<size_t>(status.st_size) > sizeof After)
    Violation("the archive grew past all bounds");
  size_t done = 0;
  for (;;) {
    ssize_t got = read(file, After + done, sizeof After - done);
    if (got < 0) Violation("cannot read the archive back");
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  *write_time = status.st_mtim;
  close(file);
  return done;
}

void CheckBranded(size_t before_size, size_t after_size, int length) {
  if (after_size < static_cast<size_t>(EndRecordSize + length)) Violation("branded file too short");
  size_t record = after_size - EndRecordSize - static_cast<size_t>(length);
  const unsigned char* at = After + record;
  if (!IsSignature(at, EndRecordSignature))
    Violation("branded file has no end record before its comment");
  if (Little16(at + CommentLengthField) != static_cast<uint32_t>(length))
    Violation("comment length field wrong");
  if (memcmp(at + EndRecordSize, CommentText.Text, static_cast<size_t>(length)) != 0) {
    Violation("comment bytes wrong");
  }
  if (record + EndRecordSize > before_size) Violation("record taken from outside the old file");
  if (memcmp(Before, After, record + CommentLengthField) != 0)
    Violation("bytes before the comment changed");
  uint32_t directory_size = Little32(at + DirectorySizeField);
  uint64_t directory_end =
      static_cast<uint64_t>(Little32(at + DirectoryOffsetField)) + directory_size;
  bool locator = record >= static_cast<size_t>(Zip64LocatorSize) &&
                 IsSignature(After + record - Zip64LocatorSize, Zip64LocatorSignature);
  // An archive behind other bytes: its directory stands right before the
  // record, whatever the offsets say.
  bool directory_before = directory_size >= static_cast<uint32_t>(CentralHeaderSize) &&
                          directory_size <= record &&
                          IsSignature(After + record - directory_size, CentralHeaderSignature);
  if (directory_end != record && !locator && !directory_before) {
    Violation("record names no directory that ends at it");
  }
  size_t old_comment_end = record + EndRecordSize + Little16(Before + record + CommentLengthField);
  for (size_t i = old_comment_end; i + SignatureSize <= before_size; ++i) {
    for (const ZipSignature& signature : StructureSignatures) {
      if (IsSignature(Before + i, signature)) {
        Violation("a ZIP structure after the old comment was cut away");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ArchivePath[0] == '\0') MakeScratchPath();
  if (size < HeaderSize || size - HeaderSize > sizeof Before) return 0;
  RunSettings = {};
  RunSettings.Bufstep = Bufsteps[data[0] % (sizeof Bufsteps / sizeof Bufsteps[0])];
  RunSettings.ReachFull = (data[0] >> 3) & 1;
  RunSettings.SkipSame = (data[0] >> 4) & 1;
  int length = static_cast<int>((data[1] | (data[2] << 8)) % (CommentCapacity + 1));
  SetComment(length);

  size_t before_size = size - HeaderSize;
  memcpy(Before, data + HeaderSize, before_size);
  WriteArchive(Before, before_size);

  struct stat listed;
  if (lstat(ArchivePath, &listed) != 0) Violation("archive vanished");
  // The listed size is passed wrong on purpose: the writer goes by the
  // open file.
  BrandResult result =
      BrandArchive(ArchivePath, static_cast<int64_t>(before_size) + data[3], 0x5A21, 0x6000, 0);

  struct timespec write_time;
  size_t after_size = ReadArchive(&write_time);
  if (result == Branded) {
    CheckBranded(before_size, after_size, length);
  } else {
    if (after_size != before_size || memcmp(Before, After, before_size) != 0) {
      Violation("a failed branding changed the file");
    }
    if (write_time.tv_sec != KnownSeconds || write_time.tv_nsec != KnownNanoseconds) {
      Violation("a failed branding moved the last-write time");
    }
  }
  return 0;
}
