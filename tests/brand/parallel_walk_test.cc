// The walk on several threads inside the process, with file doubles that
// fail reads and writes the way a bad disk does: results a real tree of a
// healthy disk cannot give, next to every other, in the serial run's order.

#include "brand/parallel_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "brand/journal.h"
#include "brand/walk.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "report/console.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "support/archive.h"
#include "support/descriptors.h"
#include "support/failing_readdir.h"
#include "support/pass_through_files.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "support/watching_files.h"

namespace {

constexpr char Brand[] = "Branded by the parallel walk test";

// Reads of archives named "unreadable..." deliver half of what they are
// asked for (the head's signature still comes through), and writes of archives
// named "unwritable..." fail with nothing written. Called from every
// worker at once: what it keeps is under a lock.
class BadDiskFiles : public PassThroughFiles {
 public:
  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override {
    ArchiveHandle archive = PassThroughFiles::OpenArchive(directory, path);
    FileHandle file = archive.File;
    if (file == NoFile) return archive;
    const char* name = strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    std::lock_guard<std::mutex> hold(mutex_);
    if (strncmp(name, "unreadable", 10) == 0) unreadable_.insert(file);
    if (strncmp(name, "unwritable", 10) == 0) unwritable_.insert(file);
    return archive;
  }
  int64_t ReadAt(FileHandle file, int64_t offset, void* bytes, int64_t count) override {
    bool short_read = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      short_read = unreadable_.count(file) != 0 && count >= 8;
    }
    return PassThroughFiles::ReadAt(file, offset, bytes, short_read ? count / 2 : count);
  }
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (unwritable_.count(file) != 0) return -1;
    }
    return PassThroughFiles::WriteAt(file, offset, bytes, count);
  }
  int Close(FileHandle file) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      unreadable_.erase(file);
      unwritable_.erase(file);
    }
    return PassThroughFiles::Close(file);
  }

 private:
  std::mutex mutex_;
  std::set<FileHandle> unreadable_;
  std::set<FileHandle> unwritable_;
};

// A screen that keeps every run of text written, in order.
class TranscriptGrid : public GridScreen {
 public:
  TranscriptGrid() : GridScreen(200, 60) {}
  void WriteRun(int column, int row, const char* bytes, int count,
                unsigned char attribute) override {
    text.append(bytes, static_cast<size_t>(count));
    GridScreen::WriteRun(column, row, bytes, count, attribute);
  }
  std::string text;
};

// The comment of the archive's last end record, read byte by byte.
std::string LastComment(const std::string& archive) {
  size_t at = archive.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos || at + 22 > archive.size()) return "<no end record>";
  size_t length = static_cast<unsigned char>(archive[at + 20]) |
                  static_cast<size_t>(static_cast<unsigned char>(archive[at + 21])) << 8;
  return archive.substr(at + 22, length);
}

// A host with threads for only so many workers: the start of any further
// one throws, as std::thread does when the host refuses a thread.
int WorkersTheHostStarts = 0;
std::thread StartWhileThreadsLast(std::function<void()> body, int index) {
  if (index >= WorkersTheHostStarts) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread(std::move(body));
}

struct Outcome {
  std::string screen;
  int walk_result = 0;
  int branded = 0;
  int64_t kilobytes = 0;
  int problems = 0;
  int other_errors = 0;
  std::map<std::string, std::string> files;  // path below the tree: bytes
};

class JobsWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeTree(dir_ / "pristine"); }
  void TearDown() override { ResetRunState(); }

  // Directories of many archives each, of every kind, a deep chain and
  // empty directories between them.
  void MakeTree(const std::string& root) {
    MakeDirectory(root);
    std::vector<std::string> directories = {""};
    for (int top = 0; top < 5; ++top) {
      std::string a = "t" + std::to_string(top) + "/";
      directories.push_back(a);
      directories.push_back(a + "empty/");
      for (int mid = 0; mid < 3; ++mid) directories.push_back(a + "m" + std::to_string(mid) + "/");
    }
    std::string chain;
    for (int depth = 0; depth < 12; ++depth) {
      chain += "c" + std::to_string(depth) + "/";
      directories.push_back(chain);
    }
    int n = 0;
    for (const std::string& directory : directories) {
      MakeDirectory(root + "/" + directory);
      if (directory.find("empty") != std::string::npos) continue;
      for (int i = 0; i < 14; ++i, ++n) {
        static const char* const kinds[] = {"ok",     "unreadable", "ok", "unwritable",
                                            "notzip", "far",        "ok"};
        std::string kind = kinds[n % 7];
        std::string path = root + "/" + directory + kind + std::to_string(i) + ".zip";
        if (kind == "notzip") {
          WriteFile(path, "no archive here\n");
        } else if (kind == "far") {
          WriteFile(path, BuildZip({{"far.txt", "far"}}, std::string(30000, 'x')));
        } else {
          // Some of them between 40,000 and 40,959 bytes: 39 kilobytes
          // of 1,024 bytes, 40 of 1,000.
          size_t length = n % 7 == 0 ? 40400 + n % 50 : 20 + n % 50;
          WriteFile(path, BuildZip({{"f.txt", std::string(length, 'f')}}, "old"));
        }
      }
      expected_archives_ += 14;
    }
  }

  // Walks a fresh copy of the tree on jobs threads.
  Outcome Walk(int jobs, WorkerStarter starter = nullptr) {
    std::string tree = dir_ / "tree";
    RunShell("rm -rf " + ShellQuote(tree) + " && cp -a " + ShellQuote(dir_ / "pristine") + " " +
             ShellQuote(tree));
    ResetRunState();
    RunSettings.Verbose = 1;
    RunSettings.Jobs = jobs;
    StartWorkersWith(starter);
    strcpy(CommentText.Text, Brand);
    CommentText.Length = static_cast<int>(strlen(Brand));
    BadDiskFiles files;
    UseFiles(&files);
    TranscriptGrid grid;
    ConsoleStartupOn(&grid);
    Outcome outcome;
    outcome.walk_result = WalkDirectory((tree + "/").c_str());
    outcome.screen = grid.text;
    outcome.branded = RunCounters.BrandedCount;
    outcome.kilobytes = RunCounters.BrandedKilobytes;
    outcome.problems = RunCounters.ProblemCount;
    outcome.other_errors = RunCounters.OtherErrorCount;
    ResetRunState();
    for (const std::string& path :
         SplitLines(ShellOutput("cd " + ShellQuote(tree) + " && find . -type f | sort"))) {
      outcome.files[path] = ReadFile(tree + "/" + path);
    }
    return outcome;
  }

  TempDir dir_;
  int expected_archives_ = 0;
};

TEST_F(JobsWalkTest, FailingReadsAndWritesShowInTheSerialOrder) {
  Outcome serial = Walk(1);
  // Every outcome is there: the doubles' read and write failures among them.
  for (const char* text : {"Branded OK: ", "Not a .ZIP file: ", "Could not read from: ",
                           "Comment header not found: ", "Could not write to: "}) {
    EXPECT_NE(std::string::npos, serial.screen.find(text)) << text;
  }
  EXPECT_GT(serial.branded, 0);
  // A line for each archive: every name ends so.
  size_t lines = 0;
  for (size_t at = serial.screen.find(".zip"); at != std::string::npos;
       at = serial.screen.find(".zip", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(static_cast<size_t>(expected_archives_), lines);
  // The kilobytes are those of the branded archives' sizes.
  int64_t kilobytes = 0;
  for (const std::string& path : SplitLines(ShellOutput("cd " + ShellQuote(dir_ / "pristine") +
                                                        " && find . -type f -name 'ok*.zip'"))) {
    kilobytes += static_cast<int64_t>(ReadFile(dir_ / ("pristine/" + path)).size()) / 1024;
  }
  EXPECT_GT(kilobytes, 0);
  EXPECT_EQ(kilobytes, serial.kilobytes);

  for (int jobs : {2, 8, 64}) {
    SCOPED_TRACE(jobs);
    Outcome parallel = Walk(jobs);
    EXPECT_EQ(serial.walk_result, parallel.walk_result);
    EXPECT_EQ(serial.screen, parallel.screen);
    EXPECT_EQ(serial.branded, parallel.branded);
    EXPECT_EQ(serial.kilobytes, parallel.kilobytes);
    EXPECT_EQ(serial.problems, parallel.problems);
    EXPECT_EQ(serial.other_errors, parallel.other_errors);
    ASSERT_EQ(serial.files.size(), parallel.files.size());
    EXPECT_TRUE(serial.files == parallel.files) << "an archive differs from the serial run's";
  }

  // What failed is as it was; what was branded reads back in a real reader.
  std::string pristine = dir_ / "pristine";
  for (const auto& [path, bytes] : serial.files) {
    SCOPED_TRACE(path);
    bool failed = path.find("/unreadable") != std::string::npos ||
                  path.find("/unwritable") != std::string::npos;
    if (failed) {
      EXPECT_EQ(ReadFile(pristine + "/" + path), bytes);
    }
    if (path.find("/ok") != std::string::npos) {
      EXPECT_EQ(LastComment(bytes), Brand);
    }
  }
  std::string tree = dir_ / "tree";
  EXPECT_EQ("",
            ShellOutput("cd " + ShellQuote(tree) +
                        " && for f in $(find . -name 'ok*.zip'); do unzip -tqq \"$f\" >/dev/null "
                        "2>&1 && unzip -z \"$f\" | grep -q 'parallel walk' || echo \"$f\"; done"));
}

// --- seen from outside: the threads, what is in hand, a stop ---

constexpr int WatchJobs = 4;
// The bounds the README and the manual page state: archives claimed and
// not yet shown, and listings held ahead of the shown line (besides the
// directories that line is in).
constexpr int WatchWindow = 16 * WatchJobs;
constexpr int WatchListingsAhead = 4 * WatchJobs + 16;
constexpr int WideArchives = 40;
constexpr int WideDirectories = 100;
constexpr int WideTotal = WideArchives + WideDirectories * 6;

// A screen that keeps every run of text written and tells the file double
// of each archive's line as it is shown.
class LineCountingGrid : public GridScreen {
 public:
  explicit LineCountingGrid(WatchingFiles* files) : GridScreen(200, 60), files_(files) {}
  void WriteRun(int column, int row, const char* bytes, int count,
                unsigned char attribute) override {
    std::string run(bytes, static_cast<size_t>(count));
    text += run;
    for (size_t at = run.find(".zip"); at != std::string::npos; at = run.find(".zip", at + 1)) {
      files_->LineShown();
      std::lock_guard<std::mutex> hold(mutex_);
      showing_threads.insert(std::this_thread::get_id());
    }
    GridScreen::WriteRun(column, row, bytes, count, attribute);
  }
  std::string text;
  // The threads that wrote an archive's line.
  std::set<std::thread::id> showing_threads;

 private:
  WatchingFiles* files_;
  std::mutex mutex_;
};

// A key that the test raises; the showing thread's second look after it
// opens a latch: by then it has taken the first as a stop.
class RaisedKeyboard : public Keyboard {
 public:
  void Raise() {
    std::lock_guard<std::mutex> hold(mutex_);
    raised_ = true;
  }
  bool KeyWaiting() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (raised_ && ++looks_ == 2) seen.Open();
    return raised_;
  }
  int ReadKey() override { return -1; }
  Latch seen;

 private:
  std::mutex mutex_;
  bool raised_ = false;
  int looks_ = 0;
};

// Fails every journal write that names an archive called nojournal...,
// and nothing else: the same archives on any thread.
class JournalRefusingFiles : public WatchingFiles {
 public:
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    std::string written(static_cast<const char*>(bytes), static_cast<size_t>(count));
    if (written.find("nojournal") != std::string::npos) return -1;
    return WatchingFiles::WriteAt(file, offset, bytes, count);
  }
};

struct WatchedWalk {
  int result = 0;
  std::string screen;
  int branded = 0;
  std::set<std::thread::id> showing_threads;
};

// Walks tree on jobs threads with /V, through files and, if given, the
// keyboard; with a journal when one is named, and /T when asked.
WatchedWalk WalkWatched(const std::string& tree, int jobs, WatchingFiles* files,
                        Keyboard* keyboard = nullptr, const std::string& journal = "",
                        bool keep_times = false) {
  ResetRunState();
  RunSettings.Verbose = 1;
  RunSettings.Jobs = jobs;
  RunSettings.NoTimeStamp = keep_times ? 1 : 0;
  strcpy(CommentText.Text, Brand);
  CommentText.Length = static_cast<int>(strlen(Brand));
  UseFiles(files);
  if (keyboard != nullptr) UseKeyboard(keyboard);
  LineCountingGrid grid(files);
  ConsoleStartupOn(&grid);
  if (!journal.empty()) {
    EXPECT_EQ(0, OpenJournal(journal.c_str(), "test"));
  }
  WatchedWalk walk;
  walk.result = WalkDirectory((tree + "/").c_str());
  if (!journal.empty()) CloseJournal();
  walk.screen = grid.text;
  walk.showing_threads = grid.showing_threads;
  walk.branded = RunCounters.BrandedCount;
  ResetRunState();
  return walk;
}

class JobsWalkWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pristine_ = dir_ / "pristine";
    MakeDirectory(pristine_);
    for (int i = 0; i < WideArchives; ++i) {
      WriteArchive(pristine_ + "/a" + std::to_string(i) + ".zip", i);
    }
    for (int d = 0; d < WideDirectories; ++d) {
      std::string sub = pristine_ + "/s" + std::to_string(d);
      MakeDirectory(sub);
      MakeDirectory(sub + "/deep");
      for (int i = 0; i < 4; ++i) WriteArchive(sub + "/b" + std::to_string(i) + ".zip", d + i);
      for (int i = 0; i < 2; ++i) WriteArchive(sub + "/deep/c" + std::to_string(i) + ".zip", d);
    }
  }
  void TearDown() override { ResetRunState(); }

  static void WriteArchive(const std::string& path, int n) {
    WriteFile(path, BuildZip({{"w.txt", std::string(30 + n % 40, 'w')}}, "old"));
  }

  // A fresh copy of the tree, always at the same path, so that two walks
  // show the same names.
  std::string Fresh() {
    std::string tree = dir_ / "tree";
    unlink((dir_ / "run.jnl").c_str());
    RunShell("rm -rf " + ShellQuote(tree) + " && cp -a " + ShellQuote(pristine_) + " " +
             ShellQuote(tree));
    return tree;
  }

  TempDir dir_;
  std::string pristine_;
};

// One archive's open is held: the other workers go on, on threads of their
// own, until the window of archives in hand is full and the listings ahead
// are at their bound; then the walk goes on to the serial run's lines.
TEST_F(JobsWalkWatchTest, WorkersBrandOnThreadsOfTheirOwnWithinTheBounds) {
  WatchingFiles serial_files;
  WatchedWalk serial = WalkWatched(Fresh(), 1, &serial_files);
  ASSERT_EQ(WideTotal, serial.branded);

  WatchingFiles files;
  bool others_opened = false;
  files.on_open = [&](int number, const char*) {
    if (number != 1) return;
    // Held until the others have filled the window but for the run of
    // claims this one belongs to, or for 3 s when nobody else opens one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (files.Opens() <= WatchWindow - 8 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    others_opened = files.Opens() > 1;
    // Then until the listings ahead stop changing (or 2 s).
    int last = -1;
    int steady = 0;
    for (int i = 0; i < 400 && steady < 20; ++i) {
      int now = OpenDirectoryDescriptors();
      steady = now == last ? steady + 1 : 0;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  int before = OpenDirectoryDescriptors();
  ASSERT_GE(before, 0);
  std::atomic<bool> walking{true};
  std::atomic<int> most_directories{before};
  std::thread sampler([&] {
    while (walking.load()) {
      int now = OpenDirectoryDescriptors();
      if (now > most_directories.load()) most_directories.store(now);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  WatchedWalk parallel = WalkWatched(Fresh(), WatchJobs, &files);
  walking.store(false);
  sampler.join();

  EXPECT_TRUE(others_opened) << "no other thread opened an archive while one open was held";
  std::set<std::thread::id> threads = files.Threads();
  EXPECT_EQ(0u, threads.count(std::this_thread::get_id()))
      << "an archive was opened by the showing thread";
  EXPECT_GE(threads.size(), 2u);
  EXPECT_LE(threads.size(), static_cast<size_t>(WatchJobs));
  EXPECT_LE(files.MostInHand(), WatchWindow);
  EXPECT_GT(files.MostInHand(), WatchJobs);
  // The start directory and the two the shown line may be in, and one
  // search under way on each worker, besides the listings ahead.
  EXPECT_LE(most_directories.load() - before, WatchListingsAhead + 3 + WatchJobs);
  RecordProperty("most_in_hand", files.MostInHand());
  RecordProperty("most_directories_held", most_directories.load() - before);
  EXPECT_EQ(0, parallel.result);
  EXPECT_EQ(WideTotal, files.Opens());
  EXPECT_EQ(WideTotal, parallel.branded);
  EXPECT_TRUE(serial.screen == parallel.screen) << parallel.screen;
}

// The stop comes while the walk runs, every time: the archives opened from
// the twentieth on are held until the showing thread has seen the key.
// Nothing is claimed after it; what was claimed is finished and shown, and
// the lines are the first ones of the serial run.
TEST_F(JobsWalkWatchTest, AStopClaimsNothingMoreAndLeavesTheSerialRunsFirstLines) {
  WatchingFiles serial_files;
  WatchedWalk serial = WalkWatched(Fresh(), 1, &serial_files);
  RaisedKeyboard keyboard;
  WatchingFiles files;
  constexpr int StopAt = 20;
  files.on_open = [&](int number, const char*) {
    if (number == StopAt) keyboard.Raise();
    if (number >= StopAt) keyboard.seen.WaitOpen(std::chrono::seconds(10));
  };
  WatchedWalk stopped = WalkWatched(Fresh(), WatchJobs, &files, &keyboard);
  EXPECT_TRUE(keyboard.seen.IsOpen()) << "the showing thread never looked at the key twice";
  RecordProperty("opened_before_the_stop", files.Opens());
  EXPECT_EQ(1, stopped.result);
  // At the key at most StopAt - 1 lines were shown and the window was full.
  EXPECT_LE(files.Opens(), StopAt - 1 + WatchWindow);
  EXPECT_GE(stopped.branded, StopAt - 1);
  EXPECT_EQ(files.Opens(), stopped.branded);
  EXPECT_EQ(files.Shown(), stopped.branded);
  ASSERT_LE(stopped.screen.size(), serial.screen.size());
  EXPECT_TRUE(serial.screen.substr(0, stopped.screen.size()) == stopped.screen) << stopped.screen;
}

// The worker whose archives (or listing) let the shown line through
// writes the lines itself: no line waits for a thread to be woken to write
// it, so the calling thread, which only looks at the keyboard, writes none
// in a walk that no stop ends. And the lines are still the serial run's.
TEST_F(JobsWalkWatchTest, TheWorkersWriteTheLinesTheirArchivesLetThrough) {
  WatchingFiles serial_files;
  WatchedWalk serial = WalkWatched(Fresh(), 1, &serial_files);
  for (int jobs : {2, WatchJobs, 15}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    WatchingFiles files;
    WatchedWalk parallel = WalkWatched(Fresh(), jobs, &files);
    EXPECT_EQ(0u, parallel.showing_threads.count(std::this_thread::get_id()))
        << "the calling thread wrote an archive's line";
    std::set<std::thread::id> workers = files.Threads();
    for (std::thread::id thread : parallel.showing_threads) {
      EXPECT_EQ(1u, workers.count(thread)) << "a line was written by a thread that brands none";
    }
    EXPECT_EQ(WideTotal, parallel.branded);
    EXPECT_TRUE(serial.screen == parallel.screen) << parallel.screen;
  }
}

// A journal write that fails on a worker gives its error line where the
// serial run gives it: before the archive's own line.
TEST_F(JobsWalkWatchTest, AJournalFailureOnAWorkerIsShownWhereTheSerialRunShowsIt) {
  for (int d = 0; d < WideDirectories; d += 7) {
    WriteArchive(pristine_ + "/s" + std::to_string(d) + "/nojournal.zip", d);
  }
  WriteArchive(pristine_ + "/nojournal.zip", 0);
  JournalRefusingFiles serial_files;
  WatchedWalk serial = WalkWatched(Fresh(), 1, &serial_files, nullptr, dir_ / "run.jnl");
  size_t failures = 0;
  for (size_t at = serial.screen.find("Could not write to the journal:"); at != std::string::npos;
       at = serial.screen.find("Could not write to the journal:", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(static_cast<size_t>(WideDirectories / 7 + 2), failures) << serial.screen;
  JournalRefusingFiles files;
  WatchedWalk parallel = WalkWatched(Fresh(), WatchJobs, &files, nullptr, dir_ / "run.jnl");
  EXPECT_GE(files.Threads().size(), 1u);
  EXPECT_EQ(serial.branded, parallel.branded);
  EXPECT_TRUE(serial.screen == parallel.screen) << parallel.screen;
}

// Changes two archives behind the walk's back once their journal entries
// are written, before the batch's flush: changed_size gets a byte more,
// changed_tail a byte of its old comment changed, its time put back to
// the nanosecond. Written with calls of its own, no lock taken.
class ChangingFiles : public WatchingFiles {
 public:
  explicit ChangingFiles(std::string tree) : tree_(std::move(tree)) {}
  int64_t WriteAt(FileHandle file, int64_t offset, const void* bytes, int64_t count) override {
    std::string written(static_cast<const char*>(bytes), static_cast<size_t>(count));
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!grown_ && written.find("changed_size.zip") != std::string::npos) {
        grown_ = true;
        ChangeAt(tree_ + "/s3/changed_size.zip", -1, 'x');
      }
      if (!altered_ && written.find("changed_tail.zip") != std::string::npos) {
        altered_ = true;
        ChangeAt(tree_ + "/s5/deep/changed_tail.zip", 2, 'y');
      }
    }
    return WatchingFiles::WriteAt(file, offset, bytes, count);
  }

 private:
  // Writes byte at back bytes before the end (-1: appends it), keeping
  // the file's times where it keeps its length.
  static void ChangeAt(const std::string& path, int back, char byte) {
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    off_t at = back < 0 ? before.st_size : before.st_size - back;
    ASSERT_EQ(1, pwrite(file, &byte, 1, at));
    if (back >= 0) {
      struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(0, futimens(file, times));
    }
    close(file);
  }

  std::string tree_;
  std::mutex mutex_;
  bool grown_ = false;
  bool altered_ = false;
};

// The archive's bytes up to its last end record's comment length.
std::string UpToTheComment(const std::string& archive) {
  size_t at = archive.rfind(std::string("PK\x05\x06", 4));
  return at == std::string::npos ? archive : archive.substr(0, at + 20);
}

// A journalled run rewrites each archive through the open its look kept,
// or through a second one: either way each archive gets its own rewrite,
// its own time (back to the nanosecond with /T, the mark on its own day
// without) and its own check against its look, so that the two archives
// changed after their entries were written are refused and left as they
// became, on one thread and on several.
TEST_F(JobsWalkWatchTest, EachArchiveOfAJournalBatchGetsItsOwnRewriteTimeAndCheck) {
  WriteArchive(pristine_ + "/s3/changed_size.zip", 3);
  WriteArchive(pristine_ + "/s5/deep/changed_tail.zip", 5);
  // Every archive a time of its own: another day, another nanosecond.
  std::vector<std::string> names;
  for (const std::string& line :
       SplitLines(ShellOutput("cd " + ShellQuote(pristine_) + " && find . -name '*.zip' | sort"))) {
    if (!line.empty()) names.push_back(line.substr(2));
  }
  ASSERT_EQ(static_cast<size_t>(WideTotal + 2), names.size());
  std::map<std::string, struct timespec> times;
  for (size_t i = 0; i < names.size(); ++i) {
    struct timespec when[2] = {{1700000000 + static_cast<time_t>(i) * 86400 + 3600, 0}, {}};
    when[1] = {1700000000 + static_cast<time_t>(i) * 86400 + 7 * 3600 + 2,
               static_cast<long>(i) * 1000 + 17};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (pristine_ + "/" + names[i]).c_str(), when, 0));
    times[names[i]] = when[1];
  }
  for (int jobs : {1, WatchJobs}) {
    for (bool keep_times : {true, false}) {
      SCOPED_TRACE("--jobs " + std::to_string(jobs) + (keep_times ? ", /T" : ""));
      std::string tree = Fresh();
      ChangingFiles files(tree);
      WatchedWalk walk = WalkWatched(tree, jobs, &files, nullptr, dir_ / "run.jnl", keep_times);
      EXPECT_EQ(WideTotal, walk.branded);
      for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string before = ReadFile(pristine_ + "/" + name);
        std::string after = ReadFile(tree + "/" + name);
        struct stat now;
        ASSERT_EQ(0, stat((tree + "/" + name).c_str(), &now));
        const struct timespec& was = times[name];
        if (name.find("changed_") != std::string::npos) {
          // Refused: as the change left it.
          EXPECT_NE(Brand, LastComment(after));
          bool grown = name.find("size") != std::string::npos;
          EXPECT_EQ(before.size() + (grown ? 1 : 0), after.size());
          continue;
        }
        EXPECT_EQ(Brand, LastComment(after));
        EXPECT_TRUE(UpToTheComment(before) == UpToTheComment(after));
        if (keep_times) {
          EXPECT_EQ(was.tv_sec, now.st_mtim.tv_sec);
          EXPECT_EQ(was.tv_nsec, now.st_mtim.tv_nsec);
        } else {
          struct tm old_day;
          struct tm new_day;
          time_t old_seconds = was.tv_sec;
          localtime_r(&old_seconds, &old_day);
          localtime_r(&now.st_mtim.tv_sec, &new_day);
          EXPECT_EQ(old_day.tm_year, new_day.tm_year);
          EXPECT_EQ(old_day.tm_yday, new_day.tm_yday);
        }
      }
    }
  }
}

// A listing that breaks off with a read error gives its directory's line
// on several threads as on one, and the walk goes on after it.
TEST_F(JobsWalkWatchTest, AListingThatBreaksOffIsReportedWhereTheSerialRunReportsIt) {
  std::string screens[2];
  int branded[2] = {};
  int failed[2] = {};
  for (int i = 0; i < 2; ++i) {
    WatchingFiles files;
    std::string tree = Fresh();
    FailReaddirAfter("/s5", 4);
    WatchedWalk walk = WalkWatched(tree, i == 0 ? 1 : WatchJobs, &files);
    failed[i] = FailedReaddirs();
    StopFailingReaddir();
    screens[i] = walk.screen;
    branded[i] = walk.branded;
  }
  EXPECT_GT(failed[0], 0);
  EXPECT_GT(failed[1], 0);
  EXPECT_NE(std::string::npos, screens[0].find("Could not read directory: ")) << screens[0];
  EXPECT_LT(branded[0], WideTotal);
  EXPECT_GT(branded[0], WideTotal - 7);
  EXPECT_EQ(branded[0], branded[1]);
  EXPECT_TRUE(screens[0] == screens[1]) << screens[1];
}

// A directory of many more archives than one listing task takes is listed
// in pieces, on one thread and on several: its archives in listing order,
// then its subdirectories, the archives in hand within their bound; and a
// listing that breaks off in a later piece is reported where the serial
// run reports it.
TEST(JobsWalkPiecesTest, ADirectoryListedInPiecesShowsTheSerialLines) {
  TempDir dir;
  std::string pristine = dir / "pristine";
  MakeDirectory(pristine);
  MakeDirectory(pristine + "/big");
  MakeDirectory(pristine + "/big/in");
  MakeDirectory(pristine + "/small");
  int total = 0;
  auto archive = [&](const std::string& path, int n) {
    WriteFile(path, BuildZip({{"p.txt", std::string(10 + n % 30, 'p')}}, "old"));
    ++total;
  };
  for (int i = 0; i < 5; ++i) archive(pristine + "/r" + std::to_string(i) + ".zip", i);
  for (int i = 0; i < 700; ++i) archive(pristine + "/big/z" + std::to_string(i) + ".zip", i);
  for (int i = 0; i < 2; ++i) archive(pristine + "/big/in/i" + std::to_string(i) + ".zip", i);
  for (int i = 0; i < 3; ++i) archive(pristine + "/small/s" + std::to_string(i) + ".zip", i);
  std::string tree = dir / "tree";
  auto fresh = [&] {
    RunShell("rm -rf " + ShellQuote(tree) + " && cp -a " + ShellQuote(pristine) + " " +
             ShellQuote(tree));
    return tree;
  };

  WatchingFiles serial_files;
  WatchedWalk serial = WalkWatched(fresh(), 1, &serial_files);
  ASSERT_EQ(total, serial.branded);
  // Every archive of big/ comes before its subdirectory's.
  size_t last_z = serial.screen.rfind("big/z");
  size_t first_in = serial.screen.find("big/in/");
  ASSERT_NE(std::string::npos, last_z);
  ASSERT_NE(std::string::npos, first_in);
  EXPECT_LT(last_z, first_in);
  for (int jobs : {2, WatchJobs, 15}) {
    SCOPED_TRACE(jobs);
    WatchingFiles files;
    WatchedWalk parallel = WalkWatched(fresh(), jobs, &files);
    EXPECT_EQ(total, parallel.branded);
    EXPECT_LE(files.MostInHand(), 16 * jobs);
    EXPECT_TRUE(serial.screen == parallel.screen) << parallel.screen;
  }

  std::string screens[2];
  int branded[2] = {};
  for (int i = 0; i < 2; ++i) {
    WatchingFiles files;
    fresh();
    FailReaddirAfter("/big", 500);
    WatchedWalk walk = WalkWatched(tree, i == 0 ? 1 : WatchJobs, &files);
    EXPECT_GT(FailedReaddirs(), 0);
    StopFailingReaddir();
    screens[i] = walk.screen;
    branded[i] = walk.branded;
  }
  EXPECT_NE(std::string::npos, screens[0].find("Could not read directory: ")) << screens[0];
  EXPECT_LT(branded[0], total);
  EXPECT_GT(branded[0], 256);
  EXPECT_EQ(branded[0], branded[1]);
  EXPECT_TRUE(screens[0] == screens[1]) << screens[1];
}

// The longest paths, on one thread and on several: an archive whose path
// takes the last byte of the path buffer but its NUL is branded, one a
// byte longer is passed by; a directory is entered when its archive search
// still fits. Made through directory descriptors, as no single path
// reaches that deep.
class JobsLongestPathsTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetRunState(); }

  // Builds the tree afresh; the paths expected to be opened.
  std::vector<std::string> MakeTree() {
    RunShell("rm -rf " + ShellQuote(dir_ / "tree"));
    MakeDirectory(dir_ / "tree");
    std::string path = dir_ / "tree/";
    std::vector<std::string> expected;
    int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(directory, 0);
    auto archive = [&](int at, const std::string& prefix, const std::string& name, bool fits) {
      int file = openat(at, name.c_str(), O_WRONLY | O_CREAT, 0644);
      EXPECT_GE(file, 0);
      std::string bytes = BuildZip({{"x", "deep"}}, "old");
      EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(file);
      if (fits) expected.push_back(prefix + name);
    };
    auto enter = [&](const std::string& name) {
      EXPECT_EQ(0, mkdirat(directory, name.c_str(), 0755));
      int next = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY);
      EXPECT_GE(next, 0);
      return next;
    };
    // The deepest prefix, with its separator, ends at Deepest bytes.
    constexpr size_t Deepest = static_cast<size_t>(PathBufferSize) - 116;
    while (path.size() < Deepest) {
      archive(directory, path, "a.zip", true);
      size_t left = Deepest - path.size();
      std::string level(left > 201 + 20 ? 200 : left - 1, 'd');
      int next = enter(level);
      close(directory);
      directory = next;
      path += level + "/";
    }
    // Archive paths of PathBufferSize - 1 and PathBufferSize bytes.
    size_t room = static_cast<size_t>(PathBufferSize) - 1 - path.size();
    archive(directory, path, std::string(room - 4, 'z') + ".zip", true);
    archive(directory, path, std::string(room - 3, 'y') + ".zip", false);
    // Subdirectories whose prefix leaves room for "*.zip" and its NUL to
    // the last byte, and one a byte longer.
    size_t sub_room = static_cast<size_t>(PathBufferSize) - 6 - path.size();
    for (size_t length : {sub_room - 1, sub_room}) {
      std::string name(length, length == sub_room - 1 ? 'e' : 'f');
      int sub = enter(name);
      archive(sub, path + name + "/", "a.zip", length == sub_room - 1);
      close(sub);
    }
    close(directory);
    std::sort(expected.begin(), expected.end());
    return expected;
  }

  TempDir dir_;
};

TEST_F(JobsLongestPathsTest, ThePathsThatFitAreBrandedOnOneThreadAndOnSeveral) {
  std::string serial_screen;
  for (int jobs : {1, WatchJobs}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> expected = MakeTree();
    WatchingFiles files;
    WatchedWalk walk = WalkWatched(dir_ / "tree", jobs, &files);
    std::vector<std::string> opened = files.OpenedPaths();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(expected, opened);
    EXPECT_EQ(static_cast<int>(expected.size()), walk.branded);
    if (jobs == 1) serial_screen = walk.screen;
    EXPECT_EQ(serial_screen, walk.screen);
  }
}

// Workers that cannot be started leave the walk to those that did, or to
// the calling thread alone: the same lines, counts and archives.
TEST_F(JobsWalkTest, WorkersThatCannotStartLeaveTheWalkToTheOthers) {
  Outcome serial = Walk(1);
  struct Case {
    int jobs;
    int started;
  };
  for (Case c : {Case{8, 0}, Case{8, 1}, Case{8, 3}, Case{64, 7}}) {
    SCOPED_TRACE(std::to_string(c.started) + " of " + std::to_string(c.jobs) + " started");
    WorkersTheHostStarts = c.started;
    Outcome parallel = Walk(c.jobs, StartWhileThreadsLast);
    EXPECT_EQ(serial.walk_result, parallel.walk_result);
    EXPECT_EQ(serial.screen, parallel.screen);
    EXPECT_EQ(serial.branded, parallel.branded);
    EXPECT_EQ(serial.problems, parallel.problems);
    EXPECT_EQ(serial.other_errors, parallel.other_errors);
    EXPECT_TRUE(serial.files == parallel.files) << "an archive differs from the serial run's";
  }
}

}  // namespace
