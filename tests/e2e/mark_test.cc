// The brand mark on real archives: the binary over a real tree on this
// host (which cannot keep 62 seconds, so the old-type mark), and the walk
// in-process where the run's settings or a file system that keeps the
// value are the point.

#include "brand/mark.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "brand/walk.h"
#include "platform/files.h"
#include "platform/stamps.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "support/archive.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/stamp_keeping_files.h"
#include "support/temp_dir.h"

namespace {

const std::string NewComment = "Stamped by the mark tests\r\n";
const std::string StaleComment = "an older comment, longer than the one that replaces it";
const std::vector<ZipEntry> Entries = {{"readme.txt", "hello\n"},
                                       {"data/b.bin", std::string(300, 'x')}};

struct LocalTime {
  int year, month, day, hours, minutes, seconds;
  bool operator==(const LocalTime&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LocalTime& t) {
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hours,
           t.minutes, t.seconds);
  return out << text;
}

const LocalTime Listed = {2001, 5, 17, 14, 37, 18};
const LocalTime OldTypeMarked = {2001, 5, 17, 0, 0, 0};

void SetLocalTime(const std::string& path, const LocalTime& t) {
  struct tm local = {};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hours;
  local.tm_min = t.minutes;
  local.tm_sec = t.seconds;
  local.tm_isdst = -1;
  struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

LocalTime LocalTimeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  struct tm local = {};
  localtime_r(&status.st_mtime, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

// An archive with the stale comment, dated t.
void PlaceArchive(const std::string& path, const LocalTime& t) {
  WriteFile(path, BuildZip(Entries, StaleComment));
  SetLocalTime(path, t);
}

// Branded: exactly the same archive with the new comment, which real
// readers accept.
void ExpectBranded(const std::string& path) {
  EXPECT_EQ(Hex(BuildZip(Entries, NewComment)), Hex(ReadFile(path))) << path;
  EXPECT_TRUE(UnzipTestPasses(path)) << path;
  EXPECT_EQ(NewComment, PythonZipComment(path)) << path;
  EXPECT_TRUE(PythonReadsEntries(path, Entries)) << path;
}

void ExpectUntouched(const std::string& path) {
  EXPECT_EQ(Hex(BuildZip(Entries, StaleComment)), Hex(ReadFile(path))) << path;
}

// The header line names the comment file and ends in " (OLD)".
bool HeaderShowsOldType(const std::string& text) {
  size_t start = text.find("Processing new ZIP files. Comment from ");
  if (start == std::string::npos) return false;
  size_t end = text.find('\n', start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() >= 6 && line.compare(line.size() - 6, 6, " (OLD)") == 0;
}

class MarkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    WriteFile(tree_ / "KESTOVAN.CMT", NewComment);
    MakeDirectory(tree_ / "sub");
  }
  void TearDown() override { ResetRunState(); }

  ProgramRun Run(const std::vector<std::string>& switches) {
    std::vector<std::string> args = {KestovanBinary()};
    args.insert(args.end(), switches.begin(), switches.end());
    return RunProgram(args, tree_.path(), {}, OutputTo::File);
  }

  // The driver's start-up and walk, in-process, with the settings given.
  void WalkInProcess(int reprocess, int no_time_stamp) {
    ResetRunState();
    snprintf(RunSettings.StartPath, sizeof RunSettings.StartPath, "%s/", tree_.path().c_str());
    snprintf(CommentText.Text, sizeof CommentText.Text, "%s", NewComment.c_str());
    CommentText.Length = static_cast<int>(NewComment.size());
    RunSettings.Reprocess = reprocess;
    RunSettings.NoTimeStamp = no_time_stamp;
    ProbeMarkKept();
    EXPECT_EQ(0, WalkDirectory(RunSettings.StartPath));
  }

  TempDir tree_;
};

TEST_F(MarkEndToEnd, ABrandedArchiveOnThisHostGetsMidnightWithItsDateAndIsPassedByNextRun) {
  const std::string top = tree_ / "a.zip";
  const std::string deep = tree_ / "sub/B.ZIP";
  PlaceArchive(top, Listed);
  PlaceArchive(deep, {1999, 12, 31, 23, 59, 58});

  ProgramRun first = Run({});
  EXPECT_EQ(0, first.exit_code);
  EXPECT_TRUE(HeaderShowsOldType(first.err)) << first.err;
  EXPECT_TRUE(HeaderShowsOldType(first.out)) << first.out;
  ExpectBranded(top);
  ExpectBranded(deep);
  EXPECT_EQ(OldTypeMarked, LocalTimeOf(top));
  EXPECT_EQ((LocalTime{1999, 12, 31, 0, 0, 0}), LocalTimeOf(deep));
  EXPECT_FALSE(FileExists(tree_ / ProbeFileName));

  // Put the stale comment back under the mark: a run that branded the
  // archive again would show.
  PlaceArchive(top, OldTypeMarked);
  PlaceArchive(deep, {1999, 12, 31, 0, 0, 0});
  ProgramRun second = Run({});
  EXPECT_EQ(0, second.exit_code);
  ExpectUntouched(top);
  ExpectUntouched(deep);
  EXPECT_EQ(OldTypeMarked, LocalTimeOf(top));
  EXPECT_EQ(std::string::npos, second.err.find("a.zip")) << second.err;
  EXPECT_EQ(std::string::npos, second.out.find("a.zip")) << second.out;
}

// A time of 00:00:00 or 00:00:01 lists as time 0, the old-type mark, even
// when the archive was never branded.
TEST_F(MarkEndToEnd, AnArchiveListedAtMidnightIsPassedByAsMarked) {
  struct Case {
    const char* what;
    LocalTime when;
    bool branded;
  } cases[] = {
      {"00:00:00", {2010, 3, 4, 0, 0, 0}, false}, {"00:00:01", {2010, 3, 4, 0, 0, 1}, false},
      {"00:00:02", {2010, 3, 4, 0, 0, 2}, true},  {"00:01:00", {2010, 3, 4, 0, 1, 0}, true},
      {"12:00:00", {2010, 3, 4, 12, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tree_ / "sub/midnight.zip";
    PlaceArchive(path, c.when);
    ProgramRun run = Run({});
    EXPECT_EQ(0, run.exit_code);
    if (c.branded) {
      ExpectBranded(path);
      EXPECT_EQ((LocalTime{2010, 3, 4, 0, 0, 0}), LocalTimeOf(path));
    } else {
      ExpectUntouched(path);
      EXPECT_EQ(c.when, LocalTimeOf(path));
    }
  }
}

TEST_F(MarkEndToEnd, ReprocessBrandsMarkedArchivesAgain) {
  const std::string path = tree_ / "sub/marked.zip";
  struct Case {
    const char* what;
    bool in_process;
  } cases[] = {{"the /R switch", false}, {"Reprocess in the settings", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceArchive(path, OldTypeMarked);
    if (c.in_process) {
      WalkInProcess(1, 0);
      EXPECT_EQ(1, RunCounters.BrandedCount);
    } else {
      ProgramRun run = Run({"/R"});
      EXPECT_EQ(0, run.exit_code);
      EXPECT_NE(std::string::npos, run.err.find("Reprocessing all ZIP files.")) << run.err;
    }
    ExpectBranded(path);
    EXPECT_EQ(OldTypeMarked, LocalTimeOf(path));
  }
}

// /T sets NoTimeStamp and Reprocess: every run brands every archive again
// and each keeps its listed date and time, to the second.
TEST_F(MarkEndToEnd, NoTimeStampBrandsEveryRunAndKeepsTheListedTime) {
  const std::string plain = tree_ / "plain.zip";
  const std::string marked = tree_ / "sub/marked.zip";
  struct Case {
    const char* what;
    bool in_process;
  } cases[] = {{"the /T switch", false}, {"NoTimeStamp and Reprocess in the settings", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("run " + std::to_string(round));
      PlaceArchive(plain, Listed);
      PlaceArchive(marked, OldTypeMarked);
      if (c.in_process) {
        WalkInProcess(1, 1);
        EXPECT_EQ(2, RunCounters.BrandedCount);
      } else {
        EXPECT_EQ(0, Run({"/T"}).exit_code);
      }
      ExpectBranded(plain);
      ExpectBranded(marked);
      EXPECT_EQ(Listed, LocalTimeOf(plain));
      EXPECT_EQ(OldTypeMarked, LocalTimeOf(marked));
    }
  }
}

// Where the file system keeps 62 seconds, the probe keeps the normal mark
// and the archive's stamp is its date, its hours and minutes, and 31.
TEST_F(MarkEndToEnd, AFileSystemThatKeepsTheValueGetsTheNormalMark) {
  const std::string path = tree_ / "sub/kept.zip";
  PlaceArchive(path, Listed);
  StampKeepingFiles files;
  ResetRunState();
  UseFiles(&files);
  snprintf(RunSettings.StartPath, sizeof RunSettings.StartPath, "%s/", tree_.path().c_str());
  snprintf(CommentText.Text, sizeof CommentText.Text, "%s", NewComment.c_str());
  CommentText.Length = static_cast<int>(NewComment.size());
  ProbeMarkKept();
  EXPECT_EQ(0, RunSettings.OldTimeStamp);
  EXPECT_EQ(0, WalkDirectory(RunSettings.StartPath));
  EXPECT_EQ(1, RunCounters.BrandedCount);
  ExpectBranded(path);
  uint16_t date = 0;
  uint16_t time = 0;
  ASSERT_TRUE(files.KeptStamp(path, &date, &time));
  EXPECT_EQ(PackDate(2001, 5, 17), date);
  EXPECT_EQ(PackTime(14, 37, 31), time);
  EXPECT_TRUE(IsMarked(time));
  UseFiles(nullptr);
}

// Whether the file system under dir keeps a last-write time past 2038.
bool HoldsTimesAfter2038(const TempDir& dir) {
  const std::string path = dir / "far";
  WriteFile(path, "");
  SetLocalTime(path, {2150, 1, 1, 12, 0, 0});
  bool held = LocalTimeOf(path) == LocalTime{2150, 1, 1, 12, 0, 0};
  unlink(path.c_str());
  return held;
}

// The mark changes the time of day only: an archive dated before 1980 or
// after 2107, which the listing shows on its range's first or last day,
// keeps its own date, and the next run passes it by as marked.
TEST_F(MarkEndToEnd, AnArchiveOutsideTheListedYearsKeepsItsOwnDate) {
  const bool far_future = HoldsTimesAfter2038(tree_);
  if (!far_future)
    std::cout << "[ NOTE     ] no times after 2038 here: far-future rows not tried\n";
  struct Case {
    LocalTime was;
    bool far;
  } cases[] = {
      {{1975, 6, 1, 14, 37, 18}, false},
      {{1979, 12, 31, 23, 59, 58}, false},
      {{2108, 7, 9, 10, 11, 12}, true},
      {{2150, 1, 1, 12, 0, 0}, true},
  };
  for (const Case& c : cases) {
    if (c.far && !far_future) continue;
    SCOPED_TRACE(::testing::PrintToString(c.was));
    const std::string path = tree_ / "sub/dated.zip";
    const LocalTime marked = {c.was.year, c.was.month, c.was.day, 0, 0, 0};
    PlaceArchive(path, c.was);
    EXPECT_EQ(0, Run({}).exit_code);
    ExpectBranded(path);
    EXPECT_EQ(marked, LocalTimeOf(path));

    PlaceArchive(path, marked);
    EXPECT_EQ(0, Run({}).exit_code);
    ExpectUntouched(path);
    EXPECT_EQ(marked, LocalTimeOf(path));
  }
}

// /T leaves the last-write time exactly as it was, odd seconds and the
// fraction included, which the listed words cannot say.
TEST_F(MarkEndToEnd, NoTimeStampPutsTheTimeBackToTheNanosecond) {
  const std::string path = tree_ / "sub/exact.zip";
  struct Case {
    const char* what;
    bool in_process;
  } cases[] = {{"the /T switch", false}, {"NoTimeStamp and Reprocess in the settings", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceArchive(path, {2001, 5, 17, 14, 37, 19});
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    struct timespec times[2] = {{0, UTIME_OMIT}, {status.st_mtim.tv_sec, 999999999}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    if (c.in_process) {
      WalkInProcess(1, 1);
      EXPECT_EQ(1, RunCounters.BrandedCount);
    } else {
      EXPECT_EQ(0, Run({"/T"}).exit_code);
    }
    ExpectBranded(path);
    struct stat after;
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(times[1].tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(999999999, after.st_mtim.tv_nsec);
    EXPECT_EQ((LocalTime{2001, 5, 17, 14, 37, 19}), LocalTimeOf(path));
  }
}

// On 2018-11-04 São Paulo's clocks went from 00:00 to 01:00: the mark is
// the day's first second, and the next run takes it for the mark. The
// written-out rule needs no zone files; the named zone does.
TEST_F(MarkEndToEnd, AnArchiveMarkedOnADayWithoutMidnightIsPassedByNextRun) {
  // 2018-11-04 14:37:18 -02, and the day's first second, 01:00:00 -02.
  constexpr time_t Afternoon = 1541349438;
  constexpr time_t FirstSecond = 1541300400;
  struct Case {
    const char* zone;
    bool needs_zone_files;
  } cases[] = {
      {"<-03>3<-02>,M11.1.0/0,M2.3.0/0", false},
      {"America/Sao_Paulo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    if (c.needs_zone_files && access("/usr/share/zoneinfo/America/Sao_Paulo", R_OK) != 0) {
      std::cout << "[ NOTE     ] no zone files installed: " << c.zone << " not tried\n";
      continue;
    }
    const std::string path = tree_ / "sub/spring.zip";
    const std::vector<std::string> environment = {std::string("TZ=") + c.zone};
    auto place = [&](time_t when) {
      WriteFile(path, BuildZip(Entries, StaleComment));
      struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    };
    auto written = [&]() {
      struct stat status;
      EXPECT_EQ(0, stat(path.c_str(), &status));
      return status.st_mtime;
    };

    place(Afternoon);
    ProgramRun first = RunProgram({KestovanBinary(), "/V"}, tree_.path(), environment);
    EXPECT_EQ(0, first.exit_code);
    ExpectBranded(path);
    EXPECT_EQ(FirstSecond, written());
    EXPECT_NE(std::string::npos, first.out.find("spring.zip")) << first.out;

    // The stale comment back under the mark: a second branding would show.
    place(FirstSecond);
    ProgramRun second = RunProgram({KestovanBinary(), "/V"}, tree_.path(), environment);
    EXPECT_EQ(0, second.exit_code);
    ExpectUntouched(path);
    EXPECT_EQ(FirstSecond, written());
    EXPECT_EQ(std::string::npos, second.out.find("spring.zip")) << second.out;
  }
}

}  // namespace
