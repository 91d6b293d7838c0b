// The walk on several threads inside the process, with file doubles that
// fail reads and writes the way a bad disk does: results a real tree of a
// healthy disk cannot give, next to every other, in the serial run's order.

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "brand/parallel_walk.h"
#include "brand/walk.h"
#include "platform/files.h"
#include "report/console.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "support/archive.h"
#include "support/pass_through_files.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

constexpr char Brand[] = "Branded by the parallel walk test";

// Reads of archives named "unreadable..." deliver half of what they are
// asked for (the head's signature still comes through), and writes of archives
// named "unwritable..." fail with nothing written. Called from every
// worker at once: what it keeps is under a lock.
class BadDiskFiles : public PassThroughFiles {
 public:
  FileHandle OpenArchive(const char* path, int64_t* size) override {
    FileHandle file = PassThroughFiles::OpenArchive(path, size);
    if (file == NoFile) return file;
    const char* name = strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    std::lock_guard<std::mutex> hold(mutex_);
    if (strncmp(name, "unreadable", 10) == 0) unreadable_.insert(file);
    if (strncmp(name, "unwritable", 10) == 0) unwritable_.insert(file);
    return file;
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
          WriteFile(path, BuildZip({{"f.txt", std::string(20 + n % 50, 'f')}}, "old"));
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
