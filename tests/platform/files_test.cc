/*
 * Checks the file layer against real files in temporary directories: which paths open as an
 * archive, what changing the read-only attribute does to the mode bits, how a new file is made,
 * and how write times are set. Results are read back through plain system calls such as lstat and
 * stat, so a mistake in the layer cannot hide behind its own getters. Dates are compared as local
 * calendar fields, with a pair of helpers converting to and from seconds. In the stamp tests a
 * known time goes on first, then the stamp, then the reading back.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <iostream>

#include "platform/stamps.h"
#include "support/taken_names.h"
#include "support/temp_dir.h"

namespace {

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type and keeps the permission and set-id bits, which lets callers compare with plain octal such
// as 0664.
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
    ArchiveHandle archive = OpenArchive(NoDirectory, (dir / c.name).c_str());
    FileHandle file = archive.File;
    EXPECT_EQ(c.opens, file != NoFile);
    if (file != NoFile) {
      // Two letters, two escaped bytes and the five characters of " data" make 9. The space also
      // ends the \x04 escape, which would otherwise swallow the hex digits "da".
      EXPECT_EQ(9, archive.Size);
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
  // An flock lock belongs to the open file description, so this separate open conflicts with
  // OpenArchive just as another process would. A shared lock is already enough to make the open
  // fail.
  ASSERT_EQ(0, flock(holder, LOCK_SH));
  EXPECT_EQ(NoFile, OpenArchive(NoDirectory, path.c_str()).File);
  // Closing the only descriptor drops the lock, so the same path must now open.
  close(holder);
  ArchiveHandle archive = OpenArchive(NoDirectory, path.c_str());
  FileHandle file = archive.File;
  EXPECT_NE(NoFile, file);
  CloseFile(file);
}

TEST(PosixFiles, SetPathAttributesTouchesOnlyTheOwnerWriteBit) {
  TempDir dir;
  std::string path = dir / "a.zip";
  WriteFile(path, "x");
  // Owner write is off while group write is on, so a change to the wrong bits shows: clearing the
  // attribute adds 0200 and gives 0664, setting it takes 0200 away again.
  ASSERT_EQ(0, chmod(path.c_str(), 0464));
  EXPECT_EQ(0, SetPathAttributes(NoDirectory, path.c_str(), 0));
  EXPECT_EQ(0664u, ModeOf(path));
  EXPECT_EQ(0, SetPathAttributes(NoDirectory, path.c_str(), ReadOnlyAttribute));
  EXPECT_EQ(0464u, ModeOf(path));

  unsigned attributes = 0;
  ASSERT_EQ(0, QueryPathAttributes(path.c_str(), &attributes));
  // The group can still write at 0464, yet the file counts as read-only: the owner's bit decides.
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
  // The result is left unchecked, since what matters is the target: a call that followed the link
  // would turn 0444 into 0644.
  SetPathAttributes(NoDirectory, (dir / "link").c_str(), 0);
  EXPECT_EQ(0444u, ModeOf(target));
}

TEST(PosixFiles, CreateFileMakesOnlyANewFileAndLeavesATakenNameAsItIs) {
  for (const TakenKind& kind : TakenKinds()) {
    SCOPED_TRACE(kind.what);
    TempDir dir;
    TempDir elsewhere;
    const std::string path = dir / "probe";
    kind.plant(path, elsewhere.path());
    // The entry is recorded before the attempt, so the comparison below catches a create that
    // fails but still alters what holds the name.
    const std::string before = EntryRecord(path);
    EXPECT_EQ(NoFile, CreateProbeFile(path.c_str()));
    EXPECT_EQ(before, EntryRecord(path));
    EXPECT_FALSE(FileExists(elsewhere / "never-made"));
  }

  TempDir dir;
  FileHandle file = CreateProbeFile((dir / "new").c_str());
  ASSERT_NE(NoFile, file);
  EXPECT_EQ(3, WriteAt(file, 0, "new", 3));
  CloseFile(file);
  EXPECT_EQ("new", ReadFile(dir / "new"));
  EXPECT_EQ(0600u, ModeOf(dir / "new"));
  EXPECT_EQ(0, DeleteFile((dir / "new").c_str()));
  EXPECT_FALSE(FileExists(dir / "new"));
}

// A file that is not the archive opened last gets the date word's day.
TEST(PosixFiles, WriteStampSetsTheLastWriteTimeAndLeavesTheAccessTime) {
  TempDir dir;
  std::string path = dir / "probe";
  FileHandle file = CreateProbeFile(path.c_str());
  ASSERT_NE(NoFile, file);
  // Both times start at a known moment in September 2001, so the May date read back must come from
  // the stamp, and an access time that moved would show.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, futimens(file, times));
  uint16_t date = PackDate(2001, 5, 17);
  // PackTime takes its last argument in units of two seconds, so 9 stands for 18 seconds.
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

struct Civil {
  int year, month, day, hours, minutes, seconds;
};

// struct tm counts years from 1900 and months from 0, so May 2001 goes in as 101 and 4. With
// tm_isdst at -1, mktime works out whether summer time applies on that day, which keeps winter and
// summer rows on the local clock.
time_t LocalSeconds(const Civil& c) {
  struct tm local = {};
  local.tm_year = c.year - 1900;
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_hour = c.hours;
  local.tm_min = c.minutes;
  local.tm_sec = c.seconds;
  local.tm_isdst = -1;
  return mktime(&local);
}

Civil CivilOf(time_t seconds) {
  struct tm local = {};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Whether the file system under dir keeps a last-write time past 2038.
bool HoldsTimesAfter2038(const TempDir& dir) {
  const std::string path = dir / "far";
  WriteFile(path, "");
  // No row in the table below is later than this moment, so one probe answers for them all.
  time_t far = LocalSeconds({2150, 1, 1, 12, 0, 0});
  struct timespec times[2] = {{0, UTIME_OMIT}, {far, 0}};
  struct stat status;
  // A successful call is not proof, as a file system may store a clamped time; only the same value
  // read back counts.
  bool held = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 &&
              stat(path.c_str(), &status) == 0 && status.st_mtime == far;
  unlink(path.c_str());
  return held;
}

// The writer hands over the listed date, which is clamped outside 1980 to
// 2107; the archive opened keeps its own local day all the same, and only
// the time of day changes.
TEST(PosixFiles, WriteStampOnTheOpenedArchiveKeepsItsOwnLocalDay) {
  TempDir dir;
  const bool far_future = HoldsTimesAfter2038(dir);
  if (!far_future)
    std::cout << "[ NOTE     ] no times after 2038 here: far-future rows not tried\n";
  struct Case {
    Civil was;
    bool far;
  } cases[] = {
      {{1975, 6, 1, 14, 37, 18}, false}, {{1979, 12, 31, 23, 59, 58}, false},
      {{1980, 1, 1, 0, 30, 0}, false},   {{2001, 5, 17, 14, 37, 18}, false},
      {{2107, 12, 31, 23, 0, 0}, true},  {{2108, 3, 4, 5, 6, 8}, true},
      {{2150, 1, 1, 12, 0, 0}, true},
  };
  for (const Case& c : cases) {
    if (c.far && !far_future) continue;
    SCOPED_TRACE(std::to_string(c.was.year) + "-" + std::to_string(c.was.month) + "-" +
                 std::to_string(c.was.day));
    // The first mark is midnight, where a slip of even a second backwards lands on the day before.
    // The second gives 9 two-second units and expects 18 seconds.
    struct Mark {
      uint16_t time;
      int hours, minutes, seconds;
    } marks[] = {{0, 0, 0, 0}, {PackTime(8, 5, 9), 8, 5, 18}};
    for (const Mark& m : marks) {
      const std::string path = dir / "a.zip";
      WriteFile(path, "PK\x03\x04");
      // Both marks reuse one path, so the row's time is put on again each pass. It must be there
      // before the open, because the handle learns its day then.
      struct timespec times[2] = {{0, UTIME_OMIT}, {LocalSeconds(c.was), 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
      ArchiveHandle archive = OpenArchive(NoDirectory, path.c_str());
      FileHandle file = archive.File;
      ASSERT_NE(NoFile, file);
      uint16_t listed_date = 0;
      uint16_t listed_time = 0;
      ASSERT_EQ(0, GetWriteStamp(file, &listed_date, &listed_time));
      // The rewrite moves the time before the mark goes on.
      ASSERT_EQ(1, WriteAt(file, 4, "x", 1));
      // The write has just moved the file's time to the present and the listed date may be
      // clamped, so for a row such as 1975 the right day can come only from the handle.
      EXPECT_EQ(0, SetArchiveStamp(archive, listed_date, m.time));
      CloseFile(file);
      struct stat status;
      ASSERT_EQ(0, stat(path.c_str(), &status));
      Civil now = CivilOf(status.st_mtime);
      EXPECT_EQ(c.was.year, now.year);
      EXPECT_EQ(c.was.month, now.month);
      EXPECT_EQ(c.was.day, now.day);
      EXPECT_EQ(m.hours, now.hours);
      EXPECT_EQ(m.minutes, now.minutes);
      EXPECT_EQ(m.seconds, now.seconds);
    }
  }
}

}  // namespace
