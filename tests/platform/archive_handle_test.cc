#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/stamps.h"
#include "support/host_files.h"
#include "support/temp_dir.h"

namespace {

// What a stamp does depends on the archive handle it is given, not on
// which archive was opened last: two archives open at once, opened in
// either order, each get the time on their own local day (the listed date,
// clamped to 1980, names another) and their own time back to the host's
// resolution.
TEST(ArchiveHandle, EachKeepsWhatItsOwnOpenLearned) {
  TempDir dir;
  const std::string old_path = dir / "old.zip";
  const std::string new_path = dir / "new.zip";
  const int64_t old_time = HostTimeOnDay(1975, 6, 15, PackTime(12, 0, 0));
  const int64_t new_time = HostTimeOnDay(2001, 5, 17, PackTime(10, 20, 15));
  const long new_nanoseconds = 123456700;
  for (bool old_first : {true, false}) {
    SCOPED_TRACE(old_first ? "the old archive opened first" : "the old archive opened last");
    WriteFile(old_path, "PK\x03\x04");
    WriteFile(new_path, "PK\x03\x04");
    SetWriteTime(old_path, old_time, 0);
    SetWriteTime(new_path, new_time, new_nanoseconds);
    ArchiveHandle first = OpenArchive(NoDirectory, (old_first ? old_path : new_path).c_str());
    ArchiveHandle second = OpenArchive(NoDirectory, (old_first ? new_path : old_path).c_str());
    const ArchiveHandle& old_archive = old_first ? first : second;
    const ArchiveHandle& new_archive = old_first ? second : first;
    ASSERT_NE(NoFile, old_archive.File);
    ASSERT_NE(NoFile, new_archive.File);
    EXPECT_EQ(4, new_archive.Size);
    EXPECT_EQ(new_time, new_archive.WriteSeconds);
    EXPECT_EQ(static_cast<uint32_t>(new_nanoseconds), new_archive.WriteNanoseconds);
    // The rewrites move both times before the stamps go on.
    ASSERT_EQ(1, WriteAt(old_archive.File, 4, "x", 1));
    ASSERT_EQ(1, WriteAt(new_archive.File, 4, "x", 1));
    EXPECT_EQ(0, SetArchiveStamp(old_archive, PackClampedDate(1975, 6, 15), PackTime(8, 5, 9)));
    EXPECT_EQ(0, RestoreArchiveTime(new_archive));
    CloseFile(first.File);
    CloseFile(second.File);

    struct timespec marked = WriteTimeOf(old_path);
    EXPECT_EQ(HostTimeOnDay(1975, 6, 15, PackTime(8, 5, 9)), static_cast<int64_t>(marked.tv_sec));
    EXPECT_EQ(0, marked.tv_nsec);
    struct timespec restored = WriteTimeOf(new_path);
    EXPECT_EQ(new_time, static_cast<int64_t>(restored.tv_sec));
    EXPECT_EQ(new_nanoseconds, restored.tv_nsec);
  }
}

}  // namespace
