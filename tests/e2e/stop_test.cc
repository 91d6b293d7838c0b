// Stops the program at random moments over a tree of a few thousand
// archives: SIGKILL must never leave an archive that a real reader refuses,
// and SIGINT, SIGTERM and SIGHUP must always give the orderly end (abort
// message, summary, flushed log, terminal restored, exit 0).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "brand/zip_comment.h"
#include "state/comment_text.h"
#include "support/archive.h"
#include "support/child.h"
#include "support/pass_through_files.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

constexpr int Directories = 20;
constexpr int ArchivesPerDirectory = 100;
constexpr char NewComment[] = "Stopped at random, never broken";
const std::string OldLongComment(600, 'L');

struct Kind {
  std::string bytes;
  size_t branded_size;
};

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  for (const std::string& old_comment : {std::string(), OldLongComment, std::string("short")}) {
    std::string bytes = BuildZip(
        {{"entry.txt", "stop test entry\n"}, {"b.bin", std::string(400, 'b')}}, old_comment);
    kinds.push_back({bytes, bytes.size() - old_comment.size() + sizeof NewComment - 1});
  }
  return kinds;
}

std::string ArchivePath(const std::string& tree, int directory, int index) {
  return tree + "/d" + std::to_string(directory) + "/a" + std::to_string(index) + ".zip";
}

// A fresh tree: the comment file and the archives, a third of them with a
// long old comment that branding cuts.
void MakeTree(const std::string& tree) {
  RunShell("rm -rf " + ShellQuote(tree));
  MakeDirectory(tree);
  WriteFile(tree + "/KESTOVAN.CMT", NewComment);
  std::vector<Kind> kinds = Kinds();
  for (int d = 0; d < Directories; ++d) {
    MakeDirectory(tree + "/d" + std::to_string(d));
    for (int i = 0; i < ArchivesPerDirectory; ++i) {
      WriteFile(ArchivePath(tree, d, i), kinds[static_cast<size_t>(i) % kinds.size()].bytes);
    }
  }
}

// Starts the program in directory with no terminal, standard output to
// out_path and standard error to err_path.
pid_t Launch(const std::vector<std::string>& args, const std::string& directory,
             const std::string& out_path, const std::string& err_path) {
  LaunchOptions options;
  options.directory = directory;
  options.out_path = out_path;
  options.err_path = err_path;
  return StartProgram(args, options);
}

int WaitExit(pid_t child) { return WaitProgram(child); }

struct SizeCensus {
  int untouched = 0;
  int branded = 0;
  // The one window a kill can catch: the new record and comment are
  // written over a longer old comment and the cut has not followed yet.
  // The file then goes on past its comment with the old comment's tail,
  // which readers pass over; the next run brands it again and cuts it.
  int longer = 0;
  int other = 0;
  std::vector<std::string> longer_paths;
};

SizeCensus TakeCensus(const std::string& tree) {
  std::vector<Kind> kinds = Kinds();
  SizeCensus census;
  for (int d = 0; d < Directories; ++d) {
    for (int i = 0; i < ArchivesPerDirectory; ++i) {
      const Kind& kind = kinds[static_cast<size_t>(i) % kinds.size()];
      struct stat status;
      if (lstat(ArchivePath(tree, d, i).c_str(), &status) != 0) {
        ++census.other;
        continue;
      }
      size_t size = static_cast<size_t>(status.st_size);
      if (size == kind.branded_size) {
        ++census.branded;
      } else if (size == kind.bytes.size()) {
        // Over a longer old comment the rewrite keeps the old length
        // until the cut.
        bool same = kind.branded_size > size || ReadFile(ArchivePath(tree, d, i)) == kind.bytes;
        ++(same ? census.untouched : census.longer);
        if (!same) census.longer_paths.push_back(ArchivePath(tree, d, i));
      } else {
        ++census.other;
      }
    }
  }
  return census;
}

// Every archive of the tree through zipfile in one process, its comment
// the old or the new one; unzip -t on a sample. Returns the checker's
// output.
std::string CheckTreeWithReaders(const std::string& tree, int* bad) {
  std::string tool = std::string(KESTOVAN_SOURCE_DIR) + "/tests/support/zip_batch_check.py";
  std::string comments =
      Hex(NewComment) + "," + Hex("") + "," + Hex(OldLongComment) + "," + Hex("short");
  std::string output =
      ShellOutput("cd " + ShellQuote(tree) + " && find . -name '*.zip' -print0 | python3 " +
                  ShellQuote(tool) + " " + comments + " 2>&1");
  *bad = 0;
  for (size_t at = output.find("bad "); at != std::string::npos; at = output.find("bad ", at + 1))
    ++*bad;
  std::string unzip_failures =
      ShellOutput("cd " + ShellQuote(tree) +
                  " && for f in $(find . -name 'a[0-9]*.zip' | awk 'NR % 40 == 1'); do unzip -tqq "
                  "\"$f\" >/dev/null 2>&1 || echo \"$f\"; done");
  EXPECT_EQ("", unzip_failures);
  return output;
}

class StopTest : public ::testing::Test {
 protected:
  std::string Tree() const { return dir_ / "tree"; }
  TempDir dir_;
  std::mt19937 random_{20240611};
};

TEST_F(StopTest, KilledAtRandomMomentsNoArchiveIsBroken) {
  std::string out = dir_ / "out.log";
  std::string err = dir_ / "err.txt";
  // One whole run, to learn how long a run lasts on this machine.
  MakeTree(Tree());
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, WaitExit(Launch({KestovanBinary()}, Tree(), out, err)));
  long run_microseconds = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
  SizeCensus whole = TakeCensus(Tree());
  ASSERT_EQ(Directories * ArchivesPerDirectory, whole.branded);

  // Each tree is fresh for its first kill and partly branded for the
  // others, so most kills land in the middle of branding.
  constexpr int Trees = 16;
  constexpr int KillsPerTree = 3;
  constexpr int Total = Directories * ArchivesPerDirectory;
  int kills = 0;
  int kills_mid_walk = 0;
  int runs_killed_in_the_window = 0;
  int bad_total = 0;
  int longer_at_the_end = 0;
  int caught_count = 0;
  MakeDirectory(dir_ / "caught");
  for (int t = 0; t < Trees; ++t) {
    MakeTree(Tree());
    bool caught = false;
    for (int k = 0; k < KillsPerTree; ++k) {
      std::uniform_int_distribution<long> moment(0, run_microseconds + run_microseconds / 10);
      pid_t child = Launch({KestovanBinary()}, Tree(), out, err);
      SleepMicroseconds(moment(random_));
      kill(child, SIGKILL);
      WaitExit(child);
      ++kills;
      SizeCensus census = TakeCensus(Tree());
      EXPECT_EQ(0, census.other) << "an archive was cut short";
      if (census.branded > 0 && census.branded < Total) ++kills_mid_walk;
      if (census.longer > 0) {
        ++runs_killed_in_the_window;
        caught = true;
        // Kept for the readers before a later run mends it.
        for (const std::string& path : census.longer_paths) {
          WriteFile(dir_ / ("caught/" + std::to_string(caught_count++) + ".zip"), ReadFile(path));
        }
      }
      EXPECT_LE(census.longer, KillsPerTree) << "only the archive in hand can be caught";
    }
    longer_at_the_end += TakeCensus(Tree()).longer;
    // Every tree a kill caught in the window, and every fourth one, goes
    // through the real readers.
    if (caught || t % 4 == 0) {
      int bad = 0;
      std::string output = CheckTreeWithReaders(Tree(), &bad);
      EXPECT_EQ(0, bad) << output;
      EXPECT_NE(std::string::npos, output.find("checked " + std::to_string(Total))) << output;
      bad_total += bad;
    }
    // A later run mends what a kill left: every archive ends branded and cut.
    ASSERT_EQ(0, WaitExit(Launch({KestovanBinary()}, Tree(), out, err)));
    EXPECT_EQ(Total, TakeCensus(Tree()).branded);
  }
  if (caught_count > 0) {
    // Real readers take an archive caught in the window as it is.
    int bad = 0;
    std::string output = CheckTreeWithReaders(dir_ / "caught", &bad);
    EXPECT_EQ(0, bad) << output;
    EXPECT_NE(std::string::npos, output.find("extra "))
        << "no caught archive goes on past its comment\n"
        << output;
    std::string unzip_failures = ShellOutput(
        "cd " + ShellQuote(dir_ / "caught") +
        " && for f in *.zip; do unzip -tqq \"$f\" >/dev/null 2>&1 || echo \"$f\"; done");
    EXPECT_EQ("", unzip_failures);
    bad_total += bad;
  }
  std::cout << "[ FIGURES  ] " << kills << " kills (" << kills_mid_walk << " in mid-walk), "
            << bad_total << " archives refused by a reader, " << runs_killed_in_the_window
            << " kills between the rewrite and the cut, " << longer_at_the_end
            << " archives left longer than their comment; a run takes " << run_microseconds
            << " us\n";
  EXPECT_GT(kills_mid_walk, 0) << "no kill landed while the walk ran";
  RecordProperty("kills", kills);
  RecordProperty("kills_mid_walk", kills_mid_walk);
  RecordProperty("damaged_archives", bad_total);
  RecordProperty("kills_in_cut_window", runs_killed_in_the_window);
  RecordProperty("longer_archives_left", longer_at_the_end);
  RecordProperty("run_microseconds", static_cast<int>(run_microseconds));
}

// The log's last line: the summary, or the problem line after it.
bool LogEndsWithSummary(const std::string& log) {
  auto ends_with = [&](const std::string& tail) {
    return log.size() >= tail.size() &&
           log.compare(log.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends_with(" kb/s]\r\r\n") || ends_with(" other errors)\r\r\n") ||
         ends_with(" other error)\r\r\n") || ends_with("Processing was aborted by user!\r\n");
}

TEST_F(StopTest, AStopSignalAlwaysEndsTheRunInOrder) {
  std::string out = dir_ / "out.log";
  std::string err = dir_ / "err.txt";
  MakeTree(Tree());
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, WaitExit(Launch({KestovanBinary(), "-R"}, Tree(), out, err)));
  long run_microseconds = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int aborted = 0;
  constexpr int Runs = 15;
  for (int r = 0; r < Runs; ++r) {
    int signal_number = signals[r % 3];
    SCOPED_TRACE("run " + std::to_string(r) + ", signal " + std::to_string(signal_number));
    std::uniform_int_distribution<long> moment(0, run_microseconds * 3 / 4);
    // The last run's transcript must not be taken for this one's.
    unlink(err.c_str());
    unlink(out.c_str());
    pid_t child = Launch({KestovanBinary(), "-R"}, Tree(), out, err);
    // The header line comes right before the walk: the signals are caught.
    ASSERT_TRUE(WaitForText(err, "ZIP files. Comment from"));
    SleepMicroseconds(moment(random_));
    kill(child, signal_number);
    EXPECT_EQ(0, WaitExit(child));
    std::string transcript = ReadFile(err);
    std::string log = ReadFile(out);
    bool stopped = transcript.find("Processing was aborted by user!") != std::string::npos;
    if (stopped) {
      ++aborted;
      EXPECT_NE(std::string::npos, log.find("\r\nProcessing was aborted by user!\r\n"));
    }
    EXPECT_TRUE(transcript.find(" branded in ") != std::string::npos ||
                transcript.find("No files branded!") != std::string::npos)
        << transcript;
    EXPECT_TRUE(LogEndsWithSummary(log)) << log.substr(log.size() > 200 ? log.size() - 200 : 0);
  }
  EXPECT_GT(aborted, 0) << "no signal came while the walk ran";
  RecordProperty("signal_stops", aborted);

  // On a terminal: the settings the program found are back afterwards.
  int pty_aborted = 0;
  for (int r = 0; r < 6; ++r) {
    int signal_number = signals[r % 3];
    SCOPED_TRACE("pty run " + std::to_string(r) + ", signal " + std::to_string(signal_number));
    PtyProcess program;
    PtyOptions options;
    options.directory = Tree();
    options.raw = false;
    options.stdout_path = out;
    ASSERT_TRUE(program.Start({KestovanBinary(), "-R"}, options));
    struct termios settings;
    bool taken = false;
    for (int i = 0; i < 5000 && !taken; ++i) {
      taken = program.TerminalSettings(&settings) && (settings.c_lflag & ICANON) == 0;
      if (!taken) SleepMicroseconds(1000);
    }
    ASSERT_TRUE(taken) << "the program never took the terminal";
    std::uniform_int_distribution<long> moment(0, run_microseconds / 2);
    SleepMicroseconds(moment(random_));
    program.Signal(signal_number);
    EXPECT_EQ(0, program.WaitForExit(30));
    std::string screen = StripEscapes(program.output());
    if (screen.find("Processing was aborted by user!") != std::string::npos) ++pty_aborted;
    EXPECT_TRUE(screen.find(" branded in ") != std::string::npos ||
                screen.find("No files branded!") != std::string::npos);
    ASSERT_TRUE(program.TerminalSettings(&settings));
    EXPECT_NE(0u, settings.c_lflag & ICANON) << "canonical mode not restored";
    EXPECT_NE(0u, settings.c_lflag & ECHO) << "echo not restored";
    EXPECT_TRUE(LogEndsWithSummary(ReadFile(out)));
  }
  EXPECT_GT(pty_aborted, 0) << "no signal on the terminal stopped a walk";
  RecordProperty("pty_signal_stops", pty_aborted);

  int bad = 0;
  std::string output = CheckTreeWithReaders(Tree(), &bad);
  EXPECT_EQ(0, bad) << output;
}

// The process ends for certain inside the window a kill rarely hits: the
// new record and comment are written over a longer old comment, and the
// cut never comes. Real readers must take that archive, and the next run
// must brand and cut it.
class StopsBeforeTheCut : public PassThroughFiles {
 public:
  int SetSize(FileHandle, int64_t) override { _exit(0); }
};

TEST_F(StopTest, AnArchiveStoppedBetweenTheWriteAndTheCutStaysReadable) {
  MakeDirectory(dir_ / "caught");
  std::string path = dir_ / "caught/a.zip";
  const Kind long_comment = Kinds()[1];
  ASSERT_LT(long_comment.branded_size, long_comment.bytes.size());
  WriteFile(path, long_comment.bytes);

  int code = InChild([&] {
    ResetRunState();
    std::memcpy(CommentText.Text, NewComment, sizeof NewComment - 1);
    CommentText.Length = sizeof NewComment - 1;
    StopsBeforeTheCut files;
    UseFiles(&files);
    BrandArchive(path.c_str(), static_cast<int64_t>(long_comment.bytes.size()), 0, 0, 0);
    return 1;  // the cut was never asked for
  });
  ASSERT_EQ(0, code) << "the run did not reach the cut";
  std::string caught = ReadFile(path);
  ASSERT_EQ(long_comment.bytes.size(), caught.size());
  ASSERT_NE(long_comment.bytes, caught) << "nothing was written before the cut";

  int bad = 0;
  std::string output = CheckTreeWithReaders(dir_ / "caught", &bad);
  EXPECT_EQ(0, bad) << output;
  EXPECT_NE(std::string::npos, output.find("checked 1")) << output;
  EXPECT_NE(std::string::npos, output.find("extra "))
      << "the archive does not go on past its comment\n"
      << output;
  EXPECT_EQ(0, RunShell("unzip -tqq " + ShellQuote(path) + " >/dev/null 2>&1"));

  WriteFile(dir_ / "caught/KESTOVAN.CMT", NewComment);
  ASSERT_EQ(
      0, WaitExit(Launch({KestovanBinary(), "/R"}, dir_ / "caught", dir_ / "out", dir_ / "err")));
  EXPECT_EQ(long_comment.branded_size, ReadFile(path).size());
  EXPECT_EQ(NewComment, PythonZipComment(path));
}

}  // namespace
