// Runs on several threads (--jobs) against the serial run over generated
// trees: the same log but for the timing figures, the same archives byte
// for byte; stops by key and by signal that leave the lines of a serial
// run stopped at some archive, and kills that damage nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/archive.h"
#include "support/child.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

constexpr char NewComment[] = "Branded on several threads";
constexpr char FixedStamp[] = "200105171437.10";
// The old-type mark: a run passes such an archive by unless /R.
constexpr char MarkedStamp[] = "200105170000.00";
const std::string ParallelJobs = "8";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t at = text.find("\r\n", from);
    if (at == std::string::npos) at = text.size();
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  return lines;
}

// The log with what may differ between two runs made the same: the start
// line's clock, the --jobs switch in the arguments, the summary's time and
// rates.
std::string Comparable(const std::string& log) {
  std::string text = std::regex_replace(log, std::regex("--jobs[= ][0-9]+ "), "");
  text = std::regex_replace(
      text, std::regex("branded in [0-9]+\\.[0-9]+ seconds\\. \\[[0-9]+ files/s [0-9]+ kb/s\\]"),
      "branded in T seconds. [R]");
  size_t first_end = text.find("\r\n");
  if (first_end != std::string::npos) {
    text = std::regex_replace(text.substr(0, first_end), std::regex("[0-9]"), "#") +
           text.substr(first_end);
  }
  return text;
}

// Every entry under root: its path and permission bits, and for a file its
// size, last-write time to the nanosecond and a digest of its bytes (a
// directory's own time moves with the start-up probe file).
std::string Manifest(const std::string& root) {
  return ShellOutput("cd " + ShellQuote(root) +
                     " && python3 -c '\n"
                     "import os, hashlib\n"
                     "for top, dirs, files in sorted(os.walk(\".\")):\n"
                     "    dirs.sort()\n"
                     "    for name in sorted(files) + dirs:\n"
                     "        p = os.path.join(top, name)\n"
                     "        s = os.lstat(p)\n"
                     "        if os.path.isdir(p):\n"
                     "            print(p, oct(s.st_mode))\n"
                     "            continue\n"
                     "        d = hashlib.sha256(open(p, \"rb\").read()).hexdigest()\n"
                     "        print(p, oct(s.st_mode), s.st_size, s.st_mtime_ns, d)\n"
                     "'");
}

// A tree of many directories: nested ones, empty ones, a deep chain, a
// hidden one and one named like an archive; in them archives of every
// outcome a real disk gives (branded, refused as read-only, not an
// archive, end record out of reach, a rewrite past the file size limit),
// marked and unmarked, and a directory nobody may list. Made the same from
// the same seed.
void MakeMixedTree(const std::string& root, unsigned seed) {
  std::mt19937 random(seed);
  MakeDirectory(root);
  WriteFile(root + "/KESTOVAN.CMT", NewComment);
  std::vector<std::string> directories = {""};
  for (int top = 0; top < 6; ++top) {
    std::string a = "t" + std::to_string(top);
    directories.push_back(a);
    for (int mid = 0; mid < static_cast<int>(random() % 4); ++mid) {
      std::string b = a + "/m" + std::to_string(mid);
      directories.push_back(b);
      for (int low = 0; low < static_cast<int>(random() % 3); ++low) {
        directories.push_back(b + "/l" + std::to_string(low));
      }
    }
  }
  std::string chain = "chain";
  for (int depth = 0; depth < 24; ++depth) {
    directories.push_back(chain);
    chain += "/c" + std::to_string(depth);
  }
  directories.push_back("empty0");
  directories.push_back("empty1/empty2");
  directories.push_back(".hidden");
  directories.push_back("OLD.ZIP");
  directories.push_back("locked");
  for (const std::string& directory : directories) {
    RunShell("mkdir -p " + ShellQuote(root + "/" + directory));
  }

  std::vector<std::string> marked;
  std::vector<std::string> read_only;
  WriteFile(root + "/BIG.ZIP", BuildZip({{"big.bin", std::string(600000, 'b')}}, ""));
  for (const std::string& directory : directories) {
    if (directory.rfind("empty", 0) == 0) continue;
    std::string at = root + "/" + (directory.empty() ? "" : directory + "/");
    int count = static_cast<int>(random() % 9);
    for (int i = 0; i < count; ++i) {
      std::string name = at + "a" + std::to_string(i) + (i % 3 == 0 ? ".ZIP" : ".zip");
      int kind = static_cast<int>(random() % 12);
      std::string old_comment(random() % 3 == 0 ? 700 : random() % 40, 'o');
      if (kind == 0) {
        WriteFile(name, "not an archive at all\n");
      } else if (kind == 1) {
        WriteFile(name, BuildZip({{"far.txt", "far"}}, std::string(30000, 'x')));
      } else {
        WriteFile(name, BuildZip({{"e" + std::to_string(i) + ".txt", std::string(50 + i, 'e')}},
                                 old_comment));
        if (kind == 3 || kind == 4) read_only.push_back(name);
        if (kind == 5) marked.push_back(name);
      }
    }
    WriteFile(at + "notes.txt", "not an archive name\n");
  }
  RunShell("cd " + ShellQuote(root) + " && find . -type f -exec touch -t " + FixedStamp + " {} +");
  for (const std::string& name : marked)
    RunShell("touch -t " + std::string(MarkedStamp) + " " + ShellQuote(name));
  for (const std::string& name : read_only) chmod(name.c_str(), 0444);
  EXPECT_TRUE(GiveTreeToNobody(root));
  chmod((root + "/locked").c_str(), 0);
}

// Runs the program in root under a file size limit that only the big
// archives' rewrite passes, as nobody when the tests run as root.
ProgramRun RunLimited(const std::string& root, const std::vector<std::string>& args) {
  std::vector<std::string> full = {"/bin/sh", "-c", "ulimit -f 256 && exec \"$0\" \"$@\"",
                                   KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  LaunchOptions options;
  options.directory = root;
  options.extra_environment = {"NO_COLOR=1"};
  options.as_nobody = true;
  return RunProgram(full, options);
}

void Unlock(const std::string& root) { chmod((root + "/locked").c_str(), 0755); }

struct Case {
  const char* what;
  std::vector<std::string> args;
};

TEST(Jobs, AParallelRunGivesTheSerialLogAndArchives) {
  const Case cases[] = {
      {"plain", {}},
      {"verbose", {"/V"}},
      {"read-only lifted, verbose", {"/I", "/V"}},
      {"reprocess", {"/R", "/V"}},
      {"no time stamp", {"/T"}},
      {"dry run", {"--dry-run", "/V"}},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string serial_root = dir / "serial";
    std::string parallel_root = dir / "parallel";
    MakeMixedTree(serial_root, seed);
    RunShell("cp -a " + ShellQuote(serial_root) + " " + ShellQuote(parallel_root));
    ++seed;
    std::vector<std::string> parallel_args = c.args;
    parallel_args.push_back("--jobs");
    parallel_args.push_back(ParallelJobs);
    ProgramRun serial = RunLimited(serial_root, c.args);
    ProgramRun parallel = RunLimited(parallel_root, parallel_args);
    EXPECT_EQ(0, serial.exit_code);
    EXPECT_EQ(0, parallel.exit_code);
    // The tree holds every outcome but the read error, and /I lifts the
    // read-only attribute that denies access.
    bool lifted = !c.args.empty() && c.args[0] == "/I";
    for (const char* text :
         {"Access denied:\t", "Not a .ZIP file:\t", "Comment header not found:\t",
          "Could not write to:\t", "Could not read directory:\t"}) {
      if (lifted && std::string(text) == "Access denied:\t") continue;
      EXPECT_NE(std::string::npos, serial.out.find(text)) << text << "\n" << serial.out;
    }
    EXPECT_EQ(Comparable(serial.out), Comparable(parallel.out));
    Unlock(serial_root);
    Unlock(parallel_root);
    EXPECT_EQ(Manifest(serial_root), Manifest(parallel_root));
    // Real readers take the branded archives, with the new comment.
    std::string branded =
        ShellOutput("cd " + ShellQuote(parallel_root) +
                    " && find . -name 'a*.[zZ][iI][pP]' -size -100k -print0 | xargs -0 -n1 sh -c "
                    "'unzip -tqq \"$0\" >/dev/null 2>&1 && unzip -z \"$0\" | grep -q several && "
                    "echo ok' | wc -l");
    bool dry_run = !c.args.empty() && c.args[0] == "--dry-run";
    EXPECT_EQ(dry_run, std::stoi(branded) == 0) << branded;
  }
}

// 600 archives in 30 directories two levels deep.
void MakeWideTree(const std::string& root) {
  MakeDirectory(root);
  WriteFile(root + "/KESTOVAN.CMT", NewComment);
  int n = 0;
  for (int top = 0; top < 5; ++top) {
    for (int sub = -1; sub < 5; ++sub) {
      std::string directory = root + "/t" + std::to_string(top) + "/";
      if (sub >= 0) directory += "s" + std::to_string(sub) + "/";
      MakeDirectory(directory);
      for (int i = 0; i < 20; ++i, ++n) {
        WriteFile(directory + "a" + std::to_string(i) + ".zip",
                  BuildZip({{"w.txt", std::string(10 + n % 40, 'w')}}, "old"));
      }
    }
  }
  RunShell("cd " + ShellQuote(root) + " && find . -type f -exec touch -t " + FixedStamp + " {} +");
  EXPECT_TRUE(GiveTreeToNobody(root));
}

// Runs the program in root as RunLimited does, under the limits that the
// shell command limits sets too.
ProgramRun RunUnder(const std::string& root, const std::string& limits,
                    const std::vector<std::string>& args) {
  std::vector<std::string> full = {
      "/bin/bash", "-c", "ulimit -f 256 && " + limits + " && exec \"$0\" \"$@\"", KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  LaunchOptions options;
  options.directory = root;
  // The leak checker of a sanitizer build needs a thread of its own at
  // the exit, which these limits refuse.
  options.extra_environment = {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"};
  options.as_nobody = true;
  return RunProgram(full, options);
}

// Under the machine's limits a parallel run gives the serial run's lines
// wherever the serial run gets through: with no thread to be had for a
// worker, and with few descriptors, also where a journal's batches list
// directories ahead and keep archives open.
TEST(Jobs, UnderTheMachinesLimitsAParallelRunGivesTheSerialRunsLines) {
  struct LimitCase {
    const char* what;
    const char* limits;
    bool wide;  // else the mixed tree, with its 24 levels
    const char* jobs;
    bool journal = false;
  };
  const LimitCase cases[] = {
      {"no thread for any worker", "ulimit -u 1", true, "16"},
      {"no thread for any worker, the mixed tree", "ulimit -u 1", false, "64"},
      {"twenty descriptors", "ulimit -n 20", true, "8"},
      {"twenty descriptors, 64 jobs", "ulimit -n 20", true, "64"},
      {"forty descriptors, the mixed tree", "ulimit -n 40", false, "8"},
      {"twenty descriptors, a journal", "ulimit -n 20", true, "8", true},
      {"forty descriptors, a journal", "ulimit -n 40", true, "8", true},
      {"sixty descriptors, a journal", "ulimit -n 60", true, "4", true},
      // Its batches keep archives open from their look to their rewrite:
      // as many as the listings ahead leave room for.
      {"a hundred descriptors, a journal", "ulimit -n 100", true, "8", true},
      {"two hundred descriptors, a journal", "ulimit -n 200", true, "4", true},
      {"sixty descriptors, a journal, the mixed tree", "ulimit -n 60", false, "8", true},
      {"a hundred descriptors, a journal, the mixed tree", "ulimit -n 100", false, "4", true},
  };
  unsigned seed = 11;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string serial_root = dir / "serial";
    std::string parallel_root = dir / "parallel";
    if (c.wide) {
      MakeWideTree(serial_root);
    } else {
      MakeMixedTree(serial_root, seed++);
    }
    RunShell("cp -a " + ShellQuote(serial_root) + " " + ShellQuote(parallel_root));
    std::vector<std::string> serial_args = {"/V"};
    std::vector<std::string> parallel_args = {"/V", "--jobs", c.jobs};
    if (c.journal) {
      MakeDirectory(dir / "journals");
      EXPECT_TRUE(GiveTreeToNobody(dir.path()));
      serial_args.insert(serial_args.end(), {"--journal", dir / "journals/serial.journal"});
      parallel_args.insert(parallel_args.end(), {"--journal", dir / "journals/parallel.journal"});
    }
    ProgramRun serial = RunUnder(serial_root, c.limits, serial_args);
    ProgramRun parallel = RunUnder(parallel_root, c.limits, parallel_args);
    EXPECT_EQ(0, serial.exit_code) << serial.err;
    EXPECT_EQ(0, parallel.exit_code) << parallel.err;
    if (c.wide) {
      EXPECT_NE(std::string::npos, serial.out.find("600 new files")) << serial.out;
      EXPECT_EQ(std::string::npos, serial.out.find("Could not")) << serial.out;
    } else {
      EXPECT_NE(std::string::npos, serial.out.find("Branded OK")) << serial.out;
    }
    std::string parallel_out = parallel.out;
    // The arguments line names the journal.
    size_t named = parallel_out.find("parallel.journal");
    if (c.journal && named != std::string::npos) parallel_out.replace(named, 8, "serial");
    EXPECT_EQ(Comparable(serial.out), Comparable(parallel_out));
    Unlock(serial_root);
    Unlock(parallel_root);
    EXPECT_EQ(Manifest(serial_root), Manifest(parallel_root));
  }
}

TEST(Jobs, AJournalledParallelRunIsUndoneToTheLastByte) {
  TempDir dir;
  std::string root = dir / "tree";
  MakeMixedTree(root, 7);
  Unlock(root);
  std::string before = Manifest(root);
  chmod((root + "/locked").c_str(), 0);
  std::string journal = dir / "run.journal";
  // Nobody may write the journal beside the tree.
  ASSERT_TRUE(GiveTreeToNobody(dir.path()));
  ProgramRun run = RunLimited(root, {"/I", "--jobs", ParallelJobs, "--journal", journal});
  EXPECT_EQ(0, run.exit_code);
  EXPECT_NE(std::string::npos, run.out.find(" new files ")) << run.out;
  ProgramRun undo = RunLimited(root, {"--undo", journal});
  EXPECT_EQ(0, undo.exit_code) << undo.out;
  Unlock(root);
  EXPECT_EQ(before, Manifest(root));
}

// --- stops ---

constexpr int StopDirectories = 30;
constexpr int StopArchivesPerDirectory = 40;

std::string StopArchive(int directory, int index) {
  return "d" + std::to_string(directory / 6) + "/s" + std::to_string(directory) + "/a" +
         std::to_string(index) + ".zip";
}

// The log of a run through a FIFO with the smallest pipe, read only once
// the stop has been sent: until then the run can write little more than a
// page of its log, so however soon or late the stop comes, the walk is
// still going when it arrives.
class SlowLog {
 public:
  explicit SlowLog(const std::string& path) : path_(path) {
    unlink(path.c_str());
    EXPECT_EQ(0, mkfifo(path.c_str(), 0644));
    // Open before the run, so that its open for writing does not wait.
    reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader_, 0);
    EXPECT_GT(fcntl(reader_, F_SETPIPE_SZ, 4096), 0);
  }
  ~SlowLog() {
    if (drainer_.joinable()) drainer_.join();
    if (reader_ >= 0) close(reader_);
    unlink(path_.c_str());
  }
  // Starts reading everything to the end, once the run has the FIFO open.
  void Drain() {
    fcntl(reader_, F_SETFL, fcntl(reader_, F_GETFL) & ~O_NONBLOCK);
    drainer_ = std::thread([this] {
      char buffer[4096];
      ssize_t got;
      while ((got = read(reader_, buffer, sizeof buffer)) > 0)
        text_.append(buffer, static_cast<size_t>(got));
    });
  }
  // The whole log, after the run has ended.
  std::string Text() {
    if (drainer_.joinable()) drainer_.join();
    return text_;
  }

 private:
  std::string path_;
  int reader_ = -1;
  std::thread drainer_;
  std::string text_;
};

// A pristine tree to copy for each run, and what a whole serial run makes
// of it: its result lines in order and its branded archives.
class JobsStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pristine_ = dir_ / "pristine";
    MakeDirectory(pristine_);
    WriteFile(pristine_ + "/KESTOVAN.CMT", NewComment);
    for (int d = 0; d < StopDirectories; ++d) {
      RunShell("mkdir -p " +
               ShellQuote(pristine_ + "/d" + std::to_string(d / 6) + "/s" + std::to_string(d)));
      for (int i = 0; i < StopArchivesPerDirectory; ++i) {
        std::string bytes = (i % 17 == 5) ? std::string("not an archive\n")
                                          : BuildZip({{"x.txt", std::string(100 + i, 'x')}},
                                                     std::string(i % 3 == 0 ? 600 : 5, 'o'));
        WriteFile(pristine_ + "/" + StopArchive(d, i), bytes);
      }
    }
    RunShell("cd " + ShellQuote(pristine_) + " && find . -type f -exec touch -t " + FixedStamp +
             " {} +");
    reference_ = dir_ / "reference";
    Fresh(reference_);
    auto start = std::chrono::steady_clock::now();
    ProgramRun whole =
        RunProgram({KestovanBinary(), "/V", "--jobs", ParallelJobs}, reference_, {"NO_COLOR=1"});
    run_microseconds_ = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    ASSERT_EQ(0, whole.exit_code);
    std::string serial_tree = dir_ / "serial";
    Fresh(serial_tree);
    ProgramRun serial = RunProgram({KestovanBinary(), "/V"}, serial_tree, {"NO_COLOR=1"});
    EXPECT_EQ(Comparable(serial.out), Comparable(whole.out));
    reference_lines_ = ResultLines(serial.out);
    ASSERT_EQ(static_cast<size_t>(StopDirectories * StopArchivesPerDirectory),
              reference_lines_.size());
  }

  void Fresh(const std::string& tree) {
    RunShell("rm -rf " + ShellQuote(tree) + " && cp -a " + ShellQuote(pristine_) + " " +
             ShellQuote(tree));
  }

  static std::vector<std::string> ResultLines(const std::string& log) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(log)) {
      if (line.find(":\t") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // The log's result lines are the serial run's first ones, the summary
  // counts them, and every archive is branded as the whole run brands it
  // when its line says so and byte for byte as it was otherwise.
  void ExpectStoppedInOrder(const std::string& tree, const std::string& log) {
    std::vector<std::string> lines = ResultLines(log);
    ASSERT_LE(lines.size(), reference_lines_.size());
    std::set<std::string> branded;
    int branded_count = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(reference_lines_[i], lines[i]) << "line " << i;
      if (lines[i].rfind("Branded OK:\t", 0) == 0) {
        ++branded_count;
        branded.insert(lines[i].substr(12));
      }
    }
    if (branded_count == 0) {
      EXPECT_EQ(std::string::npos, log.find(" branded in ")) << log;
    } else {
      std::string count = std::to_string(branded_count) + " new file";
      // The summary line begins with a carriage return of its own.
      EXPECT_NE(std::string::npos, log.find("\r\n\r" + count)) << count << "\n" << log;
    }
    if (lines.size() < reference_lines_.size()) {
      EXPECT_NE(std::string::npos, log.find("Processing was aborted by user!")) << log;
    }
    for (int d = 0; d < StopDirectories; ++d) {
      for (int i = 0; i < StopArchivesPerDirectory; ++i) {
        std::string name = StopArchive(d, i);
        const std::string& expected = branded.count(name) ? ReadFile(reference_ + "/" + name)
                                                          : ReadFile(pristine_ + "/" + name);
        ASSERT_EQ(expected, ReadFile(tree + "/" + name)) << name;
      }
    }
  }

  TempDir dir_;
  std::string pristine_;
  std::string reference_;
  long run_microseconds_ = 0;
  std::vector<std::string> reference_lines_;
  std::mt19937 random_{std::random_device{}()};
};

TEST_F(JobsStopTest, AStopSignalLeavesTheLinesOfASerialRunStoppedThere) {
  std::string tree = dir_ / "tree";
  std::string out = dir_ / "out.log";
  std::string err = dir_ / "err.txt";
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int stopped = 0;
  for (int r = 0; r < 9; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    Fresh(tree);
    unlink(err.c_str());
    SlowLog slow(out);
    LaunchOptions options;
    options.directory = tree;
    options.out_path = out;
    options.err_path = err;
    options.extra_environment = {"NO_COLOR=1"};
    ChildProcess child;
    ASSERT_TRUE(child.Start({KestovanBinary(), "/V", "--jobs", ParallelJobs}, options));
    ASSERT_TRUE(WaitForText(err, "ZIP files. Comment from"));
    std::uniform_int_distribution<long> moment(0, run_microseconds_);
    SleepMicroseconds(moment(random_));
    child.Signal(signals[r % 3]);
    slow.Drain();
    EXPECT_EQ(0, child.Wait());
    std::string log = slow.Text();
    if (log.find("Processing was aborted by user!") != std::string::npos) ++stopped;
    // The stop came while the walk ran: it ended well before the last line.
    EXPECT_LT(ResultLines(log).size(), reference_lines_.size() / 2);
    ExpectStoppedInOrder(tree, log);
  }
  EXPECT_EQ(9, stopped) << "a run was not stopped by its signal";
  RecordProperty("signal_stops", stopped);
}

TEST_F(JobsStopTest, AKeyLeavesTheLinesOfASerialRunStoppedThere) {
  std::string tree = dir_ / "tree";
  std::string out = dir_ / "out.log";
  int stopped = 0;
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    Fresh(tree);
    SlowLog slow(out);
    PtyProcess program;
    PtyOptions options;
    options.directory = tree;
    options.stdout_path = out;
    options.extra_environment = {"NO_COLOR=1"};
    ASSERT_TRUE(program.Start({KestovanBinary(), "/V", "--jobs", ParallelJobs}, options));
    ASSERT_TRUE(program.WaitForOutput("ZIP files. Comment from"));
    std::uniform_int_distribution<long> moment(0, run_microseconds_);
    SleepMicroseconds(moment(random_));
    program.Type("q");
    slow.Drain();
    EXPECT_EQ(0, program.WaitForExit(30));
    std::string log = slow.Text();
    if (log.find("Processing was aborted by user!") != std::string::npos) ++stopped;
    EXPECT_LT(ResultLines(log).size(), reference_lines_.size() / 2);
    ExpectStoppedInOrder(tree, log);
  }
  EXPECT_EQ(6, stopped) << "a run was not stopped by its key";
  RecordProperty("key_stops", stopped);
}

TEST_F(JobsStopTest, AKillAtAnyMomentDamagesNoArchive) {
  std::string tree = dir_ / "tree";
  for (int r = 0; r < 8; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    Fresh(tree);
    LaunchOptions options;
    options.directory = tree;
    options.err_path = dir_ / "err.txt";
    ChildProcess child;
    ASSERT_TRUE(child.Start({KestovanBinary(), "--jobs", ParallelJobs}, options));
    std::uniform_int_distribution<long> moment(0, run_microseconds_ + 20000);
    SleepMicroseconds(moment(random_));
    child.Signal(SIGKILL);
    child.Wait();
    // Each archive is as it was, as the whole run brands it, or caught
    // between the rewrite and the cut, which readers take with the new
    // comment.
    for (int d = 0; d < StopDirectories; ++d) {
      for (int i = 0; i < StopArchivesPerDirectory; ++i) {
        std::string name = StopArchive(d, i);
        std::string now = ReadFile(tree + "/" + name);
        if (now == ReadFile(pristine_ + "/" + name) || now == ReadFile(reference_ + "/" + name))
          continue;
        EXPECT_EQ(NewComment, PythonZipComment(tree + "/" + name)) << name;
        EXPECT_TRUE(UnzipTestPasses(tree + "/" + name)) << name;
      }
    }
  }
}

TEST(Jobs, TheSwitchTakesOneToSixtyFourOrAuto) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", NewComment);
  WriteFile(dir / "A.ZIP", BuildZip({{"a.txt", "a"}}, ""));
  RunShell("touch -t " + std::string(FixedStamp) + " " + ShellQuote(dir / "A.ZIP"));
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    bool accepted;
  };
  const Row rows[] = {
      {"next token", {"--jobs", "4"}, {}, true},
      {"after =", {"--jobs=64"}, {}, true},
      {"auto", {"--jobs", "auto"}, {}, true},
      {"in a variable", {}, {"KESTOVAN_THREADS=--jobs=3"}, true},
      {"zero", {"--jobs", "0"}, {}, false},
      {"above the most", {"--jobs=65"}, {}, false},
      {"past the range of a word", {"--jobs", "4294967297"}, {}, false},
      {"past the range of a word, after =", {"--jobs=18446744073709551617"}, {}, false},
      {"not a number", {"--jobs", "many"}, {}, false},
      {"missing", {"--jobs"}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> args = {KestovanBinary(), "/R"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    std::vector<std::string> environment = row.environment;
    environment.push_back("NO_COLOR=1");
    ProgramRun run = RunProgram(args, dir.path(), environment);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(row.accepted, run.out.find("1 file (0 Mb) branded") != std::string::npos) << run.out;
    EXPECT_EQ(!row.accepted, run.out.find("Does not understand the switch:") != std::string::npos)
        << run.out;
  }
}

}  // namespace
