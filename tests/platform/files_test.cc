#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/stamps.h"
#include "support/temp_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(0, lstat(path.c_str(), &status));
  return status.st_mode & 07777;
}

TEST(PosixFiles, OpenArchiveTakesOnlyWritableRegularFilesNeverThroughALink) {
  TempDir dir;
  WriteFile(dir / "plain.zip", "PK\x03\x04 data");
  WriteFile(dir / "readonly.zip", "PK\x03\x04 data");
  ASSERT_EQ(0, chmod((dir / "readonly.zip").c_str(), 0444));
  ASSERT_EQ(0, symlink((dir / "plain.zip").c_str(), (dir / "link.zip").c_str()));
  ASSERT_EQ(0, mkfifo((dir / "fifo.zip").c_str(), 0644));
  MakeDirectory(dir / "dir.zip");

  struct Case {
    const char* what;
    std::string name;
    bool opens;
  } cases[] = {
      {"a plain archive", "plain.zip", true},
      // The attribute decides, also for root.
      {"read-only by its owner-write bit", "readonly.zip", false},
      {"a symbolic link", "link.zip", false},
      {"a FIFO (must not hang)", "fifo.zip", false},
      {"a directory", "dir.zip", false},
      {"a missing file", "missing.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t size = -1;
    FileHandle file = OpenArchive((dir / c.name).c_str(), &size);
    EXPECT_EQ(c.opens, file != NoFile);
    if (file != NoFile) {
      EXPECT_EQ(9, size);
      CloseFile(file);
    }
  }
}

TEST(PosixFiles, OpenArchiveFailsWhileAnotherProcessHoldsALock) {
  TempDir dir;
  std::string path = dir / "held.zip";
  WriteFile(path, "PK\x03\x04");
  int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, flock(holder, LOCK_SH));
  int64_t size = 0;
  EXPECT_EQ(NoFile, OpenArchive(path.c_str(), &size));
  close(holder);
  FileHandle file = OpenArchive(path.c_str(), &size);
  EXPECT_NE(NoFile, file);
  CloseFile(file);
}

TEST(PosixFiles, SetPathAttributesTouchesOnlyTheOwnerWriteBit) {
  TempDir dir;
  std::string path = dir / "a.zip";
  WriteFile(path, "x");
  ASSERT_EQ(0, chmod(path.c_str(), 0464));
  EXPECT_EQ(0, SetPathAttributes(path.c_str(), 0));
  EXPECT_EQ(0664u, ModeOf(path));
  EXPECT_EQ(0, SetPathAttributes(path.c_str(), ReadOnlyAttribute));
  EXPECT_EQ(0464u, ModeOf(path));

  unsigned attributes = 0;
  ASSERT_EQ(0, QueryPathAttributes(path.c_str(), &attributes));
  EXPECT_EQ(ReadOnlyAttribute, attributes);
  ASSERT_EQ(0, QueryPathAttributes(dir.path().c_str(), &attributes));
  EXPECT_TRUE(attributes & DirectoryAttribute);
  EXPECT_EQ(-1, QueryPathAttributes((dir / "missing").c_str(), &attributes));
}

TEST(PosixFiles, SetPathAttributesNeverChangesALinkOrItsTarget) {
  TempDir dir;
  std::string target = dir / "target";
  WriteFile(target, "x");
  ASSERT_EQ(0, chmod(target.c_str(), 0444));
  ASSERT_EQ(0, symlink(target.c_str(), (dir / "link").c_str()));
  SetPathAttributes((dir / "link").c_str(), 0);
  EXPECT_EQ(0444u, ModeOf(target));
}

TEST(PosixFiles, CreateFileNeverWritesThroughALink) {
  TempDir dir;
  std::string target = dir / "target";
  WriteFile(target, "keep");
  ASSERT_EQ(0, symlink(target.c_str(), (dir / "probe").c_str()));
  EXPECT_EQ(NoFile, CreateFile((dir / "probe").c_str()));
  EXPECT_EQ("keep", ReadFile(target));
  EXPECT_EQ(0, DeleteFile((dir / "probe").c_str()));
  EXPECT_FALSE(FileExists(dir / "probe"));
  EXPECT_TRUE(FileExists(target));
}

TEST(PosixFiles, WriteStampSetsTheLastWriteTimeAndLeavesTheAccessTime) {
  TempDir dir;
  std::string path = dir / "a.zip";
  WriteFile(path, "PK\x03\x04");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  int64_t size = 0;
  FileHandle file = OpenArchive(path.c_str(), &size);
  ASSERT_NE(NoFile, file);
  uint16_t date = PackDate(2001, 5, 17);
  EXPECT_EQ(0, SetWriteStamp(file, date, PackTime(14, 37, 9)));
  uint16_t read_date = 0;
  uint16_t read_time = 0;
  EXPECT_EQ(0, GetWriteStamp(file, &read_date, &read_time));
  CloseFile(file);
  EXPECT_EQ(date, read_date);
  EXPECT_EQ(PackTime(14, 37, 9), read_time);
  struct stat status;
  ASSERT_EQ(0, stat(path.c_str(), &status));
  EXPECT_EQ(1000000000, status.st_atime);
}

}  // namespace

namespace {

TEST(PosixFiles, CreateFileEmptiesOnlyAPlainFileOfItsOwn) {
  TempDir dir;
  WriteFile(dir / "plain", "left over");
  WriteFile(dir / "outside", "keep me");
  ASSERT_EQ(0, link((dir / "outside").c_str(), (dir / "hardlink").c_str()));
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0644));

  FileHandle file = CreateFile((dir / "plain").c_str());
  ASSERT_NE(NoFile, file);
  CloseFile(file);
  EXPECT_EQ("", ReadFile(dir / "plain"));

  EXPECT_EQ(NoFile, CreateFile((dir / "hardlink").c_str()));
  EXPECT_EQ("keep me", ReadFile(dir / "outside"));
  EXPECT_EQ(NoFile, CreateFile((dir / "fifo").c_str()));

  file = CreateFile((dir / "new").c_str());
  ASSERT_NE(NoFile, file);
  CloseFile(file);
  EXPECT_TRUE(FileExists(dir / "new"));
}

}  // namespace
