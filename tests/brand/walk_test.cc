#include "brand/walk.h"

#include <gtest/gtest.h>
#include <string.h>
#include <time.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "report/console.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "state/stop.h"
#include "support/archive.h"
#include "support/screen_grid.h"
#ifndef _WIN32
#include "support/child.h"
#endif
#include "support/descriptors.h"
#include "support/host_files.h"
#include "support/pass_through_files.h"
#include "support/run_state.h"
#include "support/temp_dir.h"
#ifdef _WIN32
#include "windows/windows_support.h"
#endif

namespace {

constexpr char Brand[] = "Branded by the walk test";

// A path below the tree as the walk joins it: with the host's separator.
std::string HostJoined(std::string relative) {
#ifdef _WIN32
  std::replace(relative.begin(), relative.end(), '/', '\\');
#endif
  return relative;
}

// The archive's comment: as Python's zipfile reads it, or byte by byte
// where that reader cannot be run.
std::string CommentOf(const std::string& path) {
#ifdef _WIN32
  return EndRecordComment(ReadFile(path));
#else
  return PythonZipComment(path);
#endif
}

// The POSIX files, with every archive that branding opens written down in
// order.
class RecordingFiles : public PassThroughFiles {
 public:
  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override {
    opened.push_back(path);
    return PassThroughFiles::OpenArchive(directory, path);
  }

  std::vector<std::string> opened;
};

// A key that turns up at a given poll, and stays waiting.
class KeyAtPoll : public Keyboard {
 public:
  explicit KeyAtPoll(int poll) : key_poll_(poll) {}
  bool KeyWaiting() override { return ++polls >= key_poll_; }
  int ReadKey() override {
    ++reads;
    return 'k';
  }
  int polls = 0;
  int reads = 0;

 private:
  int key_poll_;
};

// A grid that also keeps every run of text written, with its attribute.
class RecordingGrid : public GridScreen {
 public:
  RecordingGrid() : GridScreen(200, 60) {}
  void WriteRun(int column, int row, const char* bytes, int count,
                unsigned char attribute) override {
    runs.push_back({std::string(bytes, static_cast<size_t>(count)), attribute});
    GridScreen::WriteRun(column, row, bytes, count, attribute);
  }
  std::string Joined() const {
    std::string text;
    for (const auto& run : runs) text += run.first;
    return text;
  }
  std::vector<std::pair<std::string, unsigned char>> runs;
};

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    descriptors_ = OpenDescriptors();
    ResetRunState();
    // Marked archives are walked too unless a test says otherwise.
    RunSettings.Reprocess = 1;
    strcpy(CommentText.Text, Brand);
    CommentText.Length = static_cast<int>(strlen(Brand));
    UseFiles(&files_);
    ConsoleStartupOn(&grid_);
    MakeDirectory(dir_ / "tree");
  }
  void TearDown() override {
    // Every level ends its searches, a stopped walk too.
    EXPECT_EQ(OpenDescriptors(), descriptors_);
    ResetRunState();
  }

  std::string Tree() const { return dir_ / "tree/"; }
  std::string Archive(const std::string& relative) {
    std::string bytes = BuildZip({{"f.txt", "contents of " + relative}}, "old");
    WriteFile(Tree() + relative, bytes);
    return bytes;
  }
  int Walk(int reprocess = 1) {
    RunSettings.Reprocess = reprocess;
    return WalkDirectory(Tree().c_str());
  }
  // The opened paths below the tree.
  std::vector<std::string> Opened() const {
    std::vector<std::string> names;
    for (const std::string& path : files_.opened) {
      std::string name = path.substr(Tree().size());
#ifdef _WIN32
      std::replace(name.begin(), name.end(), '\\', '/');
#endif
      names.push_back(name);
    }
    return names;
  }
  bool IsBranded(const std::string& relative) { return CommentOf(Tree() + relative) == Brand; }

  int descriptors_ = 0;
  TempDir dir_;
  RecordingFiles files_;
  RecordingGrid grid_;
};

size_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

TEST_F(WalkTest, EmptyStartDirectoryWritesNothing) {
  KeyAtPoll key(1);  // a key waiting from the start: no entry, no poll
  UseKeyboard(&key);
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(key.polls, 0);
  EXPECT_TRUE(grid_.runs.empty());
  EXPECT_EQ(RunCounters.BrandedCount, 0);
}

TEST_F(WalkTest, ADirectorysArchivesComeBeforeItsSubdirectoriesDepthFirst) {
  for (const char* d : {"A", "A/AA", "B", "A/AB"}) MakeDirectory(Tree() + d);
  for (const char* a :
       {"r1.zip", "r2.zip", "A/a1.zip", "A/a2.zip", "A/AA/aa1.zip", "A/AB/ab1.zip", "B/b1.zip"}) {
    Archive(a);
  }
  EXPECT_EQ(Walk(), 0);
  std::vector<std::string> order = Opened();
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(RunCounters.BrandedCount, 7);
  // The start directory's own archives first.
  EXPECT_LT(IndexOf(order, "r1.zip"), 2u);
  EXPECT_LT(IndexOf(order, "r2.zip"), 2u);
  // Each subdirectory is walked whole before its parent goes on.
  auto block = [&](const std::string& prefix) {
    std::vector<size_t> at;
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i].rfind(prefix, 0) == 0) at.push_back(i);
    }
    return at;
  };
  for (const char* prefix : {"A/", "A/AA/", "A/AB/", "B/"}) {
    SCOPED_TRACE(prefix);
    std::vector<size_t> at = block(prefix);
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << "not contiguous";
  }
  EXPECT_LT(std::max(IndexOf(order, "A/a1.zip"), IndexOf(order, "A/a2.zip")),
            std::min(IndexOf(order, "A/AA/aa1.zip"), IndexOf(order, "A/AB/ab1.zip")));
  for (const std::string& name : order) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsBranded(name));
    if (RealReadersRun()) {
      EXPECT_TRUE(UnzipTestPasses(Tree() + name));
    }
  }
}

// Links and FIFOs are this host's own.
#ifndef _WIN32
TEST_F(WalkTest, OnlyRegularZipFilesOfTheTreeAreHandedOn) {
  for (const char* d : {"OLD.ZIP", ".hidden", "..dots", "sub"}) MakeDirectory(Tree() + d);
  MakeDirectory(dir_ / "outside");
  for (const char* a :
       {"DATA.ZIP", "data.zip", "a.b.Zip", ".x.zip", "OLD.ZIP/inner.zip", "sub/deep.zIp"}) {
    Archive(a);
  }
  std::string untouched[] = {"data.zipx", "zip", "x.zip.txt", ".hidden/h.zip", "..dots/d.zip"};
  for (const std::string& name : untouched) Archive(name);
  std::string outside_archive = BuildZip({{"o.txt", "outside"}}, "outside");
  WriteFile(dir_ / "outside/o.zip", outside_archive);
  ASSERT_EQ(symlink((dir_ / "outside/o.zip").c_str(), (Tree() + "link.zip").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "outside").c_str(), (Tree() + "linkdir").c_str()), 0);
  ASSERT_EQ(mkfifo((Tree() + "fifo.zip").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((Tree() + "sub/pipe.zip").c_str(), 0644), 0);

  EXPECT_EQ(Walk(), 0);
  std::vector<std::string> opened = Opened();
  std::sort(opened.begin(), opened.end());
  std::vector<std::string> expected = {".x.zip",  "DATA.ZIP", "OLD.ZIP/inner.zip",
                                       "a.b.Zip", "data.zip", "sub/deep.zIp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsBranded(name));
  }
  for (const std::string& name : untouched) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PythonZipComment(Tree() + name), "old");
  }
  EXPECT_EQ(ReadFile(dir_ / "outside/o.zip"), outside_archive);
  struct stat status;
  ASSERT_EQ(lstat((Tree() + "link.zip").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(RunCounters.BrandedCount, 6);
}

TEST_F(WalkTest, StartDirectoryNamedThroughALinkIsWalked) {
  Archive("a.zip");
  ASSERT_EQ(symlink((dir_ / "tree").c_str(), (dir_ / "named").c_str()), 0);
  std::string named = dir_ / "named/";
  EXPECT_EQ(WalkDirectory(named.c_str()), 0);
  EXPECT_TRUE(IsBranded("a.zip"));
}

// A serial dry run predicts the second name of an archive it would brand
// passed by (the run marks it under the first); that prediction belongs to
// its own walk: a later walk of the same tree in the process, which keeps
// none on threads, would brand both names.
TEST_F(WalkTest, ADryRunsPredictionsHoldForItsOwnWalkOnly) {
  std::string bytes = Archive("a.zip");
  ASSERT_EQ(link((Tree() + "a.zip").c_str(), (Tree() + "b.zip").c_str()), 0);
  struct Case {
    int jobs;
    int would_brand;
  };
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{1, 1}, Case{4, 2}}) {
    SCOPED_TRACE(c.jobs);
    RunCounters = {};
    RunSettings.DryRun = 1;
    RunSettings.Jobs = c.jobs;
    EXPECT_EQ(Walk(0), 0);
    EXPECT_EQ(RunCounters.BrandedCount, c.would_brand);
    EXPECT_EQ(ReadFile(Tree() + "a.zip"), bytes);
  }
}

#endif

TEST_F(WalkTest, MarkedArchivesArePassedByUnlessReprocessing) {
  std::string bytes = Archive("marked.zip");
  Archive("fresh.zip");
  // Midnight is the old-type mark; the fresh one gets noon.
  struct tm midnight = {};
  midnight.tm_year = 2020 - 1900;
  midnight.tm_mon = 5;
  midnight.tm_mday = 1;
  midnight.tm_isdst = -1;
  struct tm noon = midnight;
  noon.tm_hour = 12;
  SetWriteTime(Tree() + "marked.zip", static_cast<int64_t>(mktime(&midnight)), 0);
  SetWriteTime(Tree() + "fresh.zip", static_cast<int64_t>(mktime(&noon)), 0);

  EXPECT_EQ(Walk(0), 0);
  EXPECT_EQ(Opened(), std::vector<std::string>{"fresh.zip"});
  EXPECT_EQ(ReadFile(Tree() + "marked.zip"), bytes);
  EXPECT_EQ(RunCounters.BrandedCount, 1);

  files_.opened.clear();
  EXPECT_EQ(Walk(1), 0);
  EXPECT_EQ(Opened().size(), 2u);
  EXPECT_TRUE(IsBranded("marked.zip"));
}

// Permissions and the descriptor limit are this host's own, and the walk
// runs in a forked child.
#ifndef _WIN32
// What a walk in a child showed: its console rows, its counters and its
// open results, packed into the child's exit code.
struct ChildWalk {
  int other_errors = -1;
  bool unreadable_line = false;   // a "Could not read directory:" row naming expected
  bool read_failed_line = false;  // a "Could not read from:" row
  bool access_denied_line = false;
};

// Walks in a child: as nobody (root reads every directory), or with room
// for only a few more descriptors.
ChildWalk WalkInChild(const std::string& expected_directory, int descriptors,
                      const std::function<int()>& walk, const GridScreen& grid) {
  ChildOptions options;
  options.as_nobody = descriptors == 0;
  if (descriptors > 0) options.descriptors_left = descriptors;
  int code = InChild(
      [&] {
        if (walk() < 0) return 255;
        int rows = 0;
        bool unreadable = false, read_failed = false, denied = false;
        for (int row = 1; row <= 60; ++row, ++rows) {
          std::string text = grid.Row(row);
          if (text == "Could not read directory: " + expected_directory) unreadable = true;
          if (text.rfind("Could not read from: ", 0) == 0) read_failed = true;
          if (text.rfind("Access denied: ", 0) == 0) denied = true;
        }
        return std::min(RunCounters.OtherErrorCount, 15) << 4 | unreadable << 2 | read_failed << 1 |
               denied;
      },
      options);
  ChildWalk result;
  if (code < 0 || code == 255 || code == 125 || code == 124) return result;
  result.other_errors = code >> 4;
  result.unreadable_line = (code & 4) != 0;
  result.read_failed_line = (code & 2) != 0;
  result.access_denied_line = (code & 1) != 0;
  return result;
}

// A directory that is there but cannot be listed gets its line and counts
// as an other error, with or without /V; the walk goes on past it.
TEST_F(WalkTest, UnreadableDirectoryIsShownCountedAndPassed) {
  struct Case {
    const char* what;
    mode_t mode;
    int verbose;
  } cases[] = {
      {"no permission", 0, 0},
      {"no read permission", 0300, 0},
      {"no search permission", 0600, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string tree = dir / "tree/";
    MakeDirectory(tree + "locked/below");
    MakeDirectory(tree + "open");
    std::string locked = BuildZip({{"l.txt", "locked"}}, "old");
    WriteFile(tree + "locked/l.zip", locked);
    WriteFile(tree + "locked/below/b.zip", locked);
    WriteFile(tree + "open/o.zip", BuildZip({{"o.txt", "open"}}, "old"));
    WriteFile(tree + "top.zip", BuildZip({{"t.txt", "top"}}, "old"));
    ASSERT_TRUE(GiveTreeToNobody(dir.path()));
    ASSERT_EQ(chmod((tree + "locked").c_str(), c.mode), 0);
    RunSettings.Verbose = c.verbose;
    ChildWalk walked = WalkInChild(
        tree.substr(1) + "locked/", 0, [&] { return WalkDirectory(tree.c_str()); }, grid_);
    RunSettings.Verbose = 0;
    chmod((tree + "locked").c_str(), 0755);
    EXPECT_EQ(walked.other_errors, 1);
    EXPECT_TRUE(walked.unreadable_line);
    EXPECT_FALSE(walked.access_denied_line);
    EXPECT_EQ(PythonZipComment(tree + "open/o.zip"), Brand);
    EXPECT_EQ(PythonZipComment(tree + "top.zip"), Brand);
    EXPECT_EQ(ReadFile(tree + "locked/l.zip"), locked);
    EXPECT_EQ(ReadFile(tree + "locked/below/b.zip"), locked);
  }
}

// The start directory itself gets the line too, under its display name,
// or under the prefix it was named by when that is empty ("./").
TEST_F(WalkTest, UnreadableStartDirectoryIsShownLikeAnyOther) {
  Archive("a.zip");
  ASSERT_TRUE(GiveTreeToNobody(dir_.path()));
  // Search permission only: the current directory can be entered, not read.
  ASSERT_EQ(chmod(Tree().c_str(), 0300), 0);
  ChildWalk named = WalkInChild(
      Tree().substr(1), 0, [&] { return WalkDirectory(Tree().c_str()); }, grid_);
  ChildWalk current = WalkInChild(
      "./", 0, [&] { return chdir(Tree().c_str()) == 0 ? WalkDirectory("./") : -1; }, grid_);
  chmod(Tree().c_str(), 0755);
  for (const ChildWalk& walked : {named, current}) {
    EXPECT_EQ(walked.other_errors, 1);
    EXPECT_TRUE(walked.unreadable_line);
  }
  EXPECT_FALSE(IsBranded("a.zip"));
}

// Past the open-descriptor limit a level cannot be opened, and an archive
// whose open finds no descriptor is a failed read, not a refusal.
TEST_F(WalkTest, LevelsPastTheDescriptorLimitAreShownNotPassedBy) {
  std::string level;
  for (int depth = 0; depth < 6; ++depth) {
    Archive(level + "a.zip");
    level += "d/";
    MakeDirectory(Tree() + level);
  }
  // One descriptor per open level and one for the archive in hand: the
  // third level's archive finds none, the fourth level cannot be opened.
  ChildWalk walked = WalkInChild(
      Tree().substr(1) + "d/d/d/", 3, [&] { return WalkDirectory(Tree().c_str()); }, grid_);
  EXPECT_TRUE(walked.unreadable_line);
  EXPECT_TRUE(walked.read_failed_line);
  EXPECT_FALSE(walked.access_denied_line);
  EXPECT_EQ(walked.other_errors, 2);
  EXPECT_TRUE(IsBranded("a.zip"));
  EXPECT_TRUE(IsBranded("d/a.zip"));
  EXPECT_FALSE(IsBranded("d/d/a.zip"));
}

#endif

// An archive of exactly size bytes.
std::string ArchiveOfSize(size_t size) {
  size_t bare = BuildZip({{"p", ""}}, "").size();
  return BuildZip({{"p", std::string(size - bare, 'p')}}, "");
}

TEST_F(WalkTest, KilobytesCountTheWholeKilobytesOfEachArchiveBeforeBranding) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
    int64_t kilobytes;
  } cases[] = {
      {"1023 bytes", {1023}, 0},
      {"1024 bytes", {1024}, 1},
      {"remainders are not added up", {1023, 1023, 2047}, 1},
      {"several", {1024, 2048, 5000}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunCounters = {};
    AbortRequested = 0;
    TempDir tree;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      std::string bytes = ArchiveOfSize(c.sizes[i]);
      ASSERT_EQ(bytes.size(), c.sizes[i]);
      WriteFile(tree / ("k" + std::to_string(i) + ".zip"), bytes);
    }
    std::string prefix = tree.path() + "/";
    EXPECT_EQ(WalkDirectory(prefix.c_str()), 0);
    EXPECT_EQ(RunCounters.BrandedCount, static_cast<int32_t>(c.sizes.size()));
    EXPECT_EQ(RunCounters.BrandedKilobytes, c.kilobytes);
  }
}

TEST_F(WalkTest, ProgressEveryFifthArchiveBrandedAcrossDirectories) {
  MakeDirectory(Tree() + "sub");
  for (int i = 0; i < 7; ++i) Archive("a" + std::to_string(i) + ".zip");
  for (int i = 0; i < 5; ++i) Archive("sub/b" + std::to_string(i) + ".zip");
  // Failures do not move the count.
  WriteFile(Tree() + "bad1.zip", "not an archive at all");
  WriteFile(Tree() + "sub/bad2.zip", "not an archive either");
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(RunCounters.BrandedCount, 12);
  std::vector<std::string> progress;
  for (const auto& run : grid_.runs) {
    if (run.first.rfind("Processed: ", 0) == 0) {
      progress.push_back(run.first);
      EXPECT_EQ(run.second & 0x0F, 14) << run.first;
    }
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"Processed: 5", "Processed: 10"}));
}

TEST_F(WalkTest, VerboseAnnouncesEverySubdirectoryInsteadOfProgress) {
  RunSettings.Verbose = 1;
  MakeDirectory(Tree() + "empty");
  MakeDirectory(Tree() + "full");
  for (int i = 0; i < 5; ++i) Archive("a" + std::to_string(i) + ".zip");
  Archive("full/f.zip");
  EXPECT_EQ(Walk(), 0);
  std::string shown = grid_.Joined();
  for (const char* sub : {"empty/", "full/"}) {
    SCOPED_TRACE(sub);
    EXPECT_NE(shown.find(". Scanning: " + Tree() + HostJoined(sub)), std::string::npos) << shown;
  }
  // The start directory has no Scanning line of its own.
  size_t scanning_lines = 0;
  for (size_t at = shown.find(". Scanning: "); at != std::string::npos;
       at = shown.find(". Scanning: ", at + 1)) {
    ++scanning_lines;
  }
  EXPECT_EQ(scanning_lines, 2u);
  // Every count shown belongs to a Scanning line, the run's count at the
  // time; the first one comes after the five archives of the top.
  std::vector<std::string> counts;
  for (size_t i = 0; i < grid_.runs.size(); ++i) {
    if (grid_.runs[i].first.rfind("Processed: ", 0) != 0) continue;
    counts.push_back(grid_.runs[i].first);
    ASSERT_LT(i + 1, grid_.runs.size());
    EXPECT_EQ(grid_.runs[i + 1].first.rfind(". Scanning: ", 0), 0u) << grid_.runs[i + 1].first;
  }
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0], "Processed: 5");
}

TEST_F(WalkTest, KeyStopsEverythingAfterTheEntryInHand) {
  struct Case {
    const char* what;
    std::vector<std::string> archives;
    int key_poll;
    size_t branded;
  } cases[] = {
      {"waiting from the start: the first archive is finished", {"a.zip", "b.zip", "c.zip"}, 1, 1},
      {"at the second poll", {"a.zip", "b.zip", "c.zip"}, 2, 2},
      {"no archive above: the first directory's first archive",
       {"s1/a.zip", "s1/b.zip", "s2/c.zip", "s2/d.zip"},
       1,
       1},
      {"inside a subdirectory: its parent goes no further",
       {"top.zip", "s1/a.zip", "s1/b.zip", "s2/c.zip", "s2/d.zip"},
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunCounters = {};
    AbortRequested = 0;
    files_.opened.clear();
    TempDir tree;
    MakeDirectory(tree / "s1");
    MakeDirectory(tree / "s2");
    for (const std::string& name : c.archives) {
      WriteFile(tree / name, BuildZip({{"x", name}}, "old"));
    }
    KeyAtPoll key(c.key_poll);
    UseKeyboard(&key);
    std::string prefix = tree.path() + "/";
    EXPECT_EQ(WalkDirectory(prefix.c_str()), 1);
    EXPECT_EQ(AbortRequested, 1);
    EXPECT_EQ(files_.opened.size(), c.branded);
    EXPECT_EQ(RunCounters.BrandedCount, static_cast<int32_t>(c.branded));
    EXPECT_EQ(key.polls, c.key_poll) << "polled after the stop";
    EXPECT_EQ(key.reads, 0) << "the walk leaves the key waiting";
    int branded = 0;
    for (const std::string& name : c.archives) {
      if (CommentOf(tree / name) == Brand) ++branded;
    }
    EXPECT_EQ(static_cast<size_t>(branded), c.branded);
    UseKeyboard(nullptr);
  }
}

// The levels are made through directory descriptors.
#ifndef _WIN32
// Levels of long names reach past the longest path: what fits is walked,
// what does not is passed by and never touched.
TEST_F(WalkTest, EntriesWhosePathWouldNotFitArePassedBy) {
  std::string level(200, 'd');
  std::string long_name = std::string(240, 'z') + ".zip";
  std::string path = Tree();
  int depth = 0;
  std::vector<std::string> archives;
  int directory = open(Tree().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  while (path.size() < static_cast<size_t>(PathBufferSize) + 400) {
    for (const std::string& name : {std::string("a.zip"), long_name}) {
      int file = openat(directory, name.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      std::string bytes = BuildZip({{"x", "deep"}}, "old");
      ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(file);
      archives.push_back(path + name);
    }
    ASSERT_EQ(mkdirat(directory, level.c_str(), 0755), 0);
    int next = openat(directory, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(directory);
    ASSERT_GE(next, 0);
    directory = next;
    path += level + "/";
    ++depth;
  }
  close(directory);

  EXPECT_EQ(Walk(), 0);
  std::vector<std::string> expected;
  for (const std::string& archive : archives) {
    size_t prefix_length = archive.rfind('/') + 1;
    // The directory is searched only when its search pattern fits, and
    // the archive only when its whole path does.
    if (prefix_length + strlen("*.zip") < static_cast<size_t>(PathBufferSize) &&
        archive.size() < static_cast<size_t>(PathBufferSize)) {
      expected.push_back(archive);
    }
  }
  std::vector<std::string> opened = files_.opened;
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
  EXPECT_LT(expected.size(), archives.size());
  EXPECT_GT(expected.size(), 2u);
}

#endif

}  // namespace
