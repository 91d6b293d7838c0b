#include "brand/mark.h"

#include <gtest/gtest.h>
#include <time.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/limits.h"
#include "platform/stamps.h"
#include "platform/standard_output.h"
#include "report/console.h"
#include "report/log.h"
#include "state/settings.h"
#include "support/counting_files.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/stamp_keeping_files.h"
#include "support/taken_names.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/child.h"
#endif

namespace {

TEST(MarkRules, IsMarkedTakesTimeZeroAndTwoSecondsThirtyOne) {
  struct Case {
    const char* what;
    uint16_t time;
    bool marked;
  } cases[] = {
      {"00:00:00", PackTime(0, 0, 0), true},
      {"00:00:01 packs as time 0", PackTime(0, 0, 0), true},
      {"00:00:02", PackTime(0, 0, 1), false},
      {"00:01:00", PackTime(0, 1, 0), false},
      {"01:00:00", PackTime(1, 0, 0), false},
      {"two-seconds field 31 at 00:00", PackTime(0, 0, 31), true},
      {"two-seconds field 31 at 14:37", PackTime(14, 37, 31), true},
      {"two-seconds field 31 at 23:59", PackTime(23, 59, 31), true},
      {"two-seconds field 31, every other bit set", 0xFFFF, true},
      {"two-seconds field 30 (60 seconds)", PackTime(14, 37, 30), false},
      {"two-seconds field 30 at 00:00", PackTime(0, 0, 30), false},
      {"two-seconds field 29 (58 seconds)", PackTime(23, 59, 29), false},
      {"two-seconds field 15", PackTime(12, 0, 15), false},
      {"two-seconds field 16", PackTime(12, 0, 16), false},
      {"14:37:18", PackTime(14, 37, 9), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.marked, IsMarked(c.time));
  }
}

TEST(MarkRules, IsMarkedDoesNotDependOnTheRunsOwnMark) {
  ResetRunState();
  for (int no_stamp = 0; no_stamp <= 1; ++no_stamp) {
    for (int old_stamp = 0; old_stamp <= 1; ++old_stamp) {
      SCOPED_TRACE("NoTimeStamp " + std::to_string(no_stamp) + ", OldTimeStamp " +
                   std::to_string(old_stamp));
      RunSettings.NoTimeStamp = no_stamp;
      RunSettings.OldTimeStamp = old_stamp;
      EXPECT_TRUE(IsMarked(0));
      EXPECT_TRUE(IsMarked(PackTime(14, 37, 31)));
      EXPECT_FALSE(IsMarked(PackTime(14, 37, 9)));
    }
  }
  ResetRunState();
}

TEST(MarkRules, MarkTimeFollowsNoTimeStampThenOldTimeStampThenTheNormalMark) {
  struct Case {
    const char* what;
    int no_stamp;
    int old_stamp;
    uint16_t listed;
    uint16_t written;
  } cases[] = {
      {"normal: 14:37:18 keeps hours and minutes", 0, 0, PackTime(14, 37, 9), PackTime(14, 37, 31)},
      {"normal: 00:00:00", 0, 0, 0, PackTime(0, 0, 31)},
      {"normal: 23:59:58", 0, 0, PackTime(23, 59, 29), PackTime(23, 59, 31)},
      {"normal: field 30", 0, 0, PackTime(8, 5, 30), PackTime(8, 5, 31)},
      {"normal: already marked stays marked", 0, 0, PackTime(8, 5, 31), PackTime(8, 5, 31)},
      {"old-type: 14:37:18", 0, 1, PackTime(14, 37, 9), 0},
      {"old-type: 23:59:58", 0, 1, PackTime(23, 59, 29), 0},
      {"old-type: normal mark replaced", 0, 1, PackTime(8, 5, 31), 0},
      {"no mark: 14:37:18 unchanged", 1, 0, PackTime(14, 37, 9), PackTime(14, 37, 9)},
      {"no mark wins over old-type", 1, 1, PackTime(14, 37, 9), PackTime(14, 37, 9)},
      {"no mark keeps time 0", 1, 1, 0, 0},
      {"no mark keeps field 31", 1, 0, PackTime(8, 5, 31), PackTime(8, 5, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunState();
    RunSettings.NoTimeStamp = c.no_stamp;
    RunSettings.OldTimeStamp = c.old_stamp;
    EXPECT_EQ(c.written, MarkTime(c.listed));
  }
  ResetRunState();
}

// The probe runs in a fresh start directory with its console on a grid
// and the log active, so anything it printed would show.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    SetStartPath(start_.path() + "/");
    ConsoleStartupOn(&grid_);
    TEST_LogDiscard();
    LogActive = 1;
  }
  void TearDown() override {
    TEST_LogDiscard();
    ResetRunState();
  }

  void SetStartPath(const std::string& path) {
    ASSERT_LT(path.size(), sizeof RunSettings.StartPath);
    snprintf(RunSettings.StartPath, sizeof RunSettings.StartPath, "%s", path.c_str());
  }
  std::string ProbePath() const { return std::string(RunSettings.StartPath) + ProbeFileName; }

  // Runs the probe and checks that it printed nothing anywhere.
  void Probe() {
    long writes_before = StandardOutputWrites();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ProbeMarkKept();
    LogFlush();
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("", out);
    EXPECT_EQ("", err);
    EXPECT_EQ(writes_before, StandardOutputWrites());
    for (int row = 1; row <= grid_.Rows(); ++row) EXPECT_EQ("", grid_.Row(row)) << "row " << row;
    int column = 0;
    int row = 0;
    grid_.GetCursor(&column, &row);
    EXPECT_EQ(1, column);
    EXPECT_EQ(1, row);
  }

  bool ProbeFileLeft() const {
#ifdef _WIN32
    return FileExists(ProbePath());
#else
    struct stat status;
    return lstat(ProbePath().c_str(), &status) == 0;
#endif
  }

  TempDir start_;
  GridScreen grid_{80, 25};
};

TEST_F(ProbeTest, AFileSystemThatKeepsTheValueKeepsTheNormalMark) {
  StampKeepingFiles files;
  CountingFiles counted(&files);
  UseFiles(&counted);
  Probe();
  EXPECT_EQ(0, RunSettings.OldTimeStamp);
  EXPECT_EQ(1, counted.creates);
  EXPECT_EQ(1, counted.stamps);
  EXPECT_FALSE(ProbeFileLeft());
}

TEST_F(ProbeTest, ThisHostDropsSixtyTwoSecondsAndTheRunUsesTheOldTypeMark) {
  Probe();
  EXPECT_EQ(1, RunSettings.OldTimeStamp);
  EXPECT_FALSE(ProbeFileLeft());
}

TEST_F(ProbeTest, AStampThatCannotBeReadBackCountsAsNotKept) {
  struct UnreadableStamps : StampKeepingFiles {
    int GetWriteStamp(FileHandle, uint16_t*, uint16_t*) override { return -1; }
  } files;
  UseFiles(&files);
  Probe();
  EXPECT_EQ(1, RunSettings.OldTimeStamp);
  EXPECT_FALSE(ProbeFileLeft());
}

TEST_F(ProbeTest, OldTimeStampAlreadyOnStaysOn) {
  StampKeepingFiles files;
  UseFiles(&files);
  RunSettings.OldTimeStamp = 1;
  Probe();
  EXPECT_EQ(1, RunSettings.OldTimeStamp);
  EXPECT_FALSE(ProbeFileLeft());
}

// A read-only directory is this host's own: on Windows the attribute does
// not keep files from being made in it.
#ifndef _WIN32
// Root can still create in a read-only directory; either way the run ends
// up with the old-type mark and no probe file.
TEST_F(ProbeTest, AReadOnlyStartDirectoryGivesTheOldTypeMarkQuietly) {
  ASSERT_EQ(0, chmod(start_.path().c_str(), 0555));
  Probe();
  EXPECT_EQ(1, RunSettings.OldTimeStamp);
  EXPECT_FALSE(ProbeFileLeft());
  struct stat status;
  ASSERT_EQ(0, stat(start_.path().c_str(), &status));
  EXPECT_EQ(0555u, status.st_mode & 07777);
}
#endif

#ifndef _WIN32
// The refused create itself, as nobody in a child (root creates in a
// read-only directory), on files that would keep the normal mark: only
// the refusal gives the old-type mark.
TEST_F(ProbeTest, ARefusedCreateGivesTheOldTypeMarkWhereTheValueWouldBeKept) {
  ASSERT_EQ(0, chmod(start_.path().c_str(), 0555));
  ASSERT_TRUE(GiveTreeToNobody(start_.path()));
  ChildOptions options;
  options.as_nobody = true;
  // 0: old-type mark after a refused create and nothing left; 1: a create
  // went through; 2: the normal mark; 3: a probe file left.
  int code = InChild(
      [this] {
        StampKeepingFiles files;
        CountingFiles counted(&files);
        UseFiles(&counted);
        RunSettings.OldTimeStamp = 0;
        ProbeMarkKept();
        UseFiles(nullptr);
        if (counted.creates == 0 || counted.stamps != 0) return 1;
        if (RunSettings.OldTimeStamp != 1) return 2;
        return ProbeFileLeft() ? 3 : 0;
      },
      options);
  EXPECT_EQ(0, code);
  // The same files as the owner of a writable directory keep the normal
  // mark: the refusal above is what made the difference.
  ASSERT_EQ(0, chmod(start_.path().c_str(), 0755));
  code = InChild(
      [] {
        StampKeepingFiles files;
        UseFiles(&files);
        RunSettings.OldTimeStamp = 0;
        ProbeMarkKept();
        UseFiles(nullptr);
        return RunSettings.OldTimeStamp;
      },
      options);
  EXPECT_EQ(0, code);
}
#endif

TEST_F(ProbeTest, AMissingStartDirectoryGivesTheOldTypeMark) {
  SetStartPath(start_ / "gone/");
  StampKeepingFiles files;
  UseFiles(&files);
  Probe();
  EXPECT_EQ(1, RunSettings.OldTimeStamp);
  EXPECT_FALSE(FileExists(start_ / "gone"));
}

// The Windows files layer opens a plain file that stands under the name
// instead of failing the creation: the cases of a taken name hold on POSIX.
#ifndef _WIN32
// Whatever stands under the probe's name is the user's: it keeps its
// bytes, mode, times and link target, and the probe decides on a file of
// its own under the next name. The double keeps the value only on the file
// the probe stamped.
TEST_F(ProbeTest, ATakenProbeNameIsLeftAsItIsAndTheProbeUsesTheNextName) {
  for (const TakenKind& kind : TakenKinds()) {
    for (bool keeping : {true, false}) {
      SCOPED_TRACE(std::string(kind.what) +
                   (keeping ? ", file system that keeps the value" : ", this host"));
      TempDir start;
      TempDir elsewhere;
      SetStartPath(start.path() + "/");
      RunSettings.OldTimeStamp = 0;
      kind.plant(ProbePath(), elsewhere.path());
      const std::string before = EntryRecord(ProbePath());
      StampKeepingFiles files;
      CountingFiles counted(&files);
      UseFiles(keeping ? &counted : nullptr);
      Probe();
      UseFiles(nullptr);
      EXPECT_EQ(keeping ? 0 : 1, RunSettings.OldTimeStamp);
      if (keeping) {
        EXPECT_EQ(2, counted.creates);
        EXPECT_EQ(1, counted.stamps);
      }
      EXPECT_EQ(before, EntryRecord(ProbePath()));
      EXPECT_EQ("Kestovan.TMP\n", ShellOutput("ls -A " + ShellQuote(start.path())));
      EXPECT_FALSE(FileExists(elsewhere / "never-made"));
    }
  }
}

// Names Kestovan.TMP and Kestovan1.TMP to Kestovan9.TMP are tried in turn;
// with all of them taken the probe counts as failed.
TEST_F(ProbeTest, EveryProbeNameTakenGivesTheOldTypeMarkAndChangesNothing) {
  struct Case {
    const char* what;
    int taken;
    int old_stamp;
  } cases[] = {
      {"all but the last name taken", 9, 0},
      {"every name taken", 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir start;
    SetStartPath(start.path() + "/");
    RunSettings.OldTimeStamp = 0;
    std::vector<std::string> names = {"Kestovan.TMP"};
    for (int number = 1; number <= 9; ++number)
      names.push_back("Kestovan" + std::to_string(number) + ".TMP");
    std::vector<std::string> before;
    for (int i = 0; i < c.taken; ++i) {
      WriteFile(start / names[static_cast<size_t>(i)],
                "the user's own " + names[static_cast<size_t>(i)]);
      ASSERT_EQ(0, chmod((start / names[static_cast<size_t>(i)]).c_str(), 0444));
      before.push_back(EntryRecord(start / names[static_cast<size_t>(i)]));
    }
    StampKeepingFiles files;
    CountingFiles counted(&files);
    UseFiles(&counted);
    Probe();
    UseFiles(nullptr);
    EXPECT_EQ(c.old_stamp, RunSettings.OldTimeStamp);
    EXPECT_EQ(10, counted.creates);
    EXPECT_EQ(c.taken < 10 ? 1 : 0, counted.stamps);
    for (int i = 0; i < c.taken; ++i) {
      EXPECT_EQ(before[static_cast<size_t>(i)], EntryRecord(start / names[static_cast<size_t>(i)]));
    }
    EXPECT_EQ(std::to_string(c.taken) + "\n",
              ShellOutput("ls -A " + ShellQuote(start.path()) + " | wc -l"));
  }
}

// The deep directories are made by the shell.
// The probe path is the start directory and the name: one that fills the
// path buffer exactly is probed, one a byte longer is not even tried.
TEST_F(ProbeTest, AProbePathThatDoesNotFitThePathBufferGivesTheOldTypeMark) {
  const int name_length = static_cast<int>(sizeof ProbeFileName) - 1;
  struct Case {
    const char* what;
    int start_length;
    int old_stamp;
    int create_calls;
  } cases[] = {
      {"fills the buffer exactly", PathBufferSize - 1 - name_length, 0, 1},
      {"one byte too long", PathBufferSize - name_length, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nested directories of 200-byte names, the last one cut to length.
    std::string path = start_.path() + "/" + c.what[0];
    while (static_cast<int>(path.size()) + 201 < c.start_length)
      path += "/" + std::string(200, 'd');
    path += "/" + std::string(
                      static_cast<size_t>(c.start_length - 2 - static_cast<int>(path.size())), 'e');
    path += "/";
    ASSERT_EQ(c.start_length, static_cast<int>(path.size()));
    ASSERT_EQ(0, RunShell("mkdir -p " + ShellQuote(path)));
    SetStartPath(path);
    RunSettings.OldTimeStamp = 0;
    StampKeepingFiles files;
    CountingFiles counted(&files);
    UseFiles(&counted);
    Probe();
    EXPECT_EQ(c.old_stamp, RunSettings.OldTimeStamp);
    EXPECT_EQ(c.create_calls, counted.creates);
    UseFiles(nullptr);
    EXPECT_EQ(0, RunShell("test -z \"$(ls -A " + ShellQuote(path) + ")\""));
  }
}

#endif

}  // namespace
