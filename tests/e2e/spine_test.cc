// The whole program on real trees: the comment file lookup, the walk and
// the stop by key or signal, run as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/archive.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

constexpr char Comment[] = "Spine comment\r\n";

class SpineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir_ / "tree");
    MakeDirectory(dir_ / "tree/sub");
    for (const char* name : {"a.zip", "b.zip", "c.zip", "sub/d.zip"}) {
      std::string bytes = BuildZip({{"f.txt", std::string("data of ") + name}}, "old");
      WriteFile(Tree(name), bytes);
      originals_.push_back({name, bytes});
    }
  }
  std::string Tree(const std::string& relative = "") const { return dir_ / ("tree/" + relative); }
  // How many archives carry the comment; every other one must be as built.
  int BrandedArchives() {
    int branded = 0;
    for (const auto& [name, bytes] : originals_) {
      SCOPED_TRACE(name);
      std::string now = ReadFile(Tree(name));
      if (now == bytes) continue;
      ++branded;
      EXPECT_EQ(PythonZipComment(Tree(name)), Comment);
      EXPECT_TRUE(UnzipTestPasses(Tree(name)));
    }
    return branded;
  }
  PtyOptions Options() {
    PtyOptions options;
    options.directory = Tree();
    options.extra_environment = {"NO_COLOR=1", "TERM=xterm"};
    options.stdout_path = dir_ / "log";
    options.stderr_path = dir_ / "console";
    return options;
  }
  // The stop, the summary after it, and the same in the log.
  void ExpectStoppedAfterOneArchive(const std::string& console) {
    size_t stop = console.find("Processing was aborted by user!");
    ASSERT_NE(stop, std::string::npos) << console;
    EXPECT_NE(console.find("1 new file (0 Mb) branded in", stop), std::string::npos) << console;
    EXPECT_EQ(BrandedArchives(), 1);
    std::string log = ReadFile(dir_ / "log");
    size_t logged_stop = log.find("\r\nProcessing was aborted by user!\r\n");
    ASSERT_NE(logged_stop, std::string::npos) << log;
    EXPECT_NE(log.find("1 new file (0 Mb) branded in", logged_stop), std::string::npos) << log;
  }

  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> originals_;
};

TEST_F(SpineTest, KeyWaitingAtTheStartStopsAfterTheFirstArchive) {
  WriteFile(Tree("KESTOVAN.CMT"), Comment);
  PtyOptions options = Options();
  options.type_ahead = "k";
  PtyProcess program;
  ASSERT_TRUE(program.Start({KestovanBinary()}, options));
  EXPECT_EQ(program.WaitForExit(), 0);
  ExpectStoppedAfterOneArchive(ReadFile(dir_ / "console"));
  // The key was taken, and nothing came back on the terminal.
  EXPECT_EQ(program.UnreadInput(), 0);
  EXPECT_EQ(program.output().find('k'), std::string::npos) << program.output();
}

TEST_F(SpineTest, KeyWaitingWithTheConsoleOnTheTerminal) {
  WriteFile(Tree("KESTOVAN.CMT"), Comment);
  PtyOptions options = Options();
  options.stderr_path = "";
  options.type_ahead = "q";
  PtyProcess program;
  ASSERT_TRUE(program.Start({KestovanBinary()}, options));
  EXPECT_EQ(program.WaitForExit(), 0);
  std::string screen = StripEscapes(program.output());
  ExpectStoppedAfterOneArchive(screen);
  EXPECT_EQ(program.UnreadInput(), 0);
  EXPECT_EQ(screen.find('q'), std::string::npos) << screen;
}

TEST_F(SpineTest, StopSignalsStopTheWalkTheSameWay) {
  WriteFile(Tree("KESTOVAN.CMT"), Comment);
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    for (const auto& [name, bytes] : originals_) WriteFile(Tree(name), bytes);
    PtyOptions options = Options();
    options.raw = false;
    // Sent while blocked, the signal waits until the program lets it in at
    // start-up, so the walk finds it at its first poll.
    options.blocked_signals = {signal_number};
    PtyProcess program;
    ASSERT_TRUE(program.Start({KestovanBinary()}, options));
    ASSERT_TRUE(program.Signal(signal_number));
    EXPECT_EQ(program.WaitForExit(), 0);
    ExpectStoppedAfterOneArchive(ReadFile(dir_ / "console"));
    // The terminal has its own settings back.
    struct termios settings;
    ASSERT_TRUE(program.TerminalSettings(&settings));
    EXPECT_NE(settings.c_lflag & ICANON, 0u);
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
  }
}

TEST_F(SpineTest, WithoutAKeyTheWholeTreeIsBrandedAndATerminalGetsNoLog) {
  WriteFile(Tree("KESTOVAN.CMT"), Comment);
  PtyOptions options = Options();
  options.stdout_path = "";
  options.stderr_path = "";
  PtyProcess program;
  ASSERT_TRUE(program.Start({KestovanBinary()}, options));
  EXPECT_EQ(program.WaitForExit(), 0);
  std::string screen = StripEscapes(program.output());
  EXPECT_NE(screen.find("Processing new ZIP files. Comment from KESTOVAN.CMT"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("4 new files (0 Mb) branded in"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("aborted"), std::string::npos) << screen;
  // Standard output is the terminal, a character device: no log at all.
  EXPECT_EQ(screen.find("Ran at"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Comment used:"), std::string::npos) << screen;
  EXPECT_EQ(BrandedArchives(), 4);
}

// A copy of the program in a directory of its own, so that a comment file
// beside it is nobody else's.
class InstalledProgramTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    MakeDirectory(dir_ / "bin");
    program_ = dir_ / "bin/kestovan";
    ASSERT_EQ(RunShell("cp " + ShellQuote(KestovanBinary()) + " " + ShellQuote(program_)), 0);
  }
  ProgramRun Run() { return RunProgram({program_}, Tree(), {"NO_COLOR=1"}); }
  std::string program_;
};

TEST_F(InstalledProgramTest, CommentBesideTheProgramIsUsedQuietly) {
  WriteFile(dir_ / "bin/KESTOVAN.CMT", Comment);
  ProgramRun run = Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Processing new ZIP files. Comment from KESTOVAN.CMT"), std::string::npos)
      << run.err;
  EXPECT_EQ(BrandedArchives(), 4);
}

TEST_F(InstalledProgramTest, EmptyCommentFileHereIsReportedThenTheOneBesideIsUsed) {
  WriteFile(Tree("KESTOVAN.CMT"), "");
  WriteFile(dir_ / "bin/KESTOVAN.CMT", Comment);
  ProgramRun run = Run();
  EXPECT_EQ(run.exit_code, 0);
  size_t error = run.err.find("ERROR: Could not read from comment file: KESTOVAN.CMT");
  ASSERT_NE(error, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Processing new ZIP files. Comment from KESTOVAN.CMT", error),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("Type Kestovan"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("ERROR: Could not read from comment file: KESTOVAN.CMT"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(BrandedArchives(), 4);
}

TEST_F(InstalledProgramTest, CommentWithAZipSignatureBrandsNothing) {
  WriteFile(Tree("KESTOVAN.CMT"), "Looks like PK\x05\x06 an end record");
  ProgramRun run = Run();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("ERROR: Comment holds a ZIP signature: KESTOVAN.CMT"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ERROR: Unable to find the comment file: KESTOVAN.CMT"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Type Kestovan /? for a command summary."), std::string::npos);
  EXPECT_EQ(BrandedArchives(), 0);
}

}  // namespace

namespace {

// A start directory of identical small archives and the comment file, for
// the runs on a terminal below; the archives' bytes as built.
std::string MakeFlatTree(const TempDir& dir, int archives) {
  MakeDirectory(dir / "tree");
  std::string bytes = BuildZip({{"f.txt", "data"}}, "old comment");
  for (int n = 0; n < archives; ++n)
    WriteFile(dir / ("tree/a" + std::to_string(n) + ".zip"), bytes);
  WriteFile(dir / "tree/KESTOVAN.CMT", Comment);
  return bytes;
}

PtyOptions FlatTreeOptions(const TempDir& dir) {
  PtyOptions options;
  options.directory = dir / "tree";
  options.extra_environment = {"NO_COLOR=1", "TERM=xterm"};
  options.stdout_path = dir / "log";
  return options;
}

}  // namespace

namespace {

// A key pressed while the walk runs stops it too: the terminal tells the
// program that input came, and the next poll after an entry sees it.
TEST(SpineKeyDuringTheWalk, StopsAfterTheEntryInHand) {
  TempDir dir;
  constexpr int Archives = 8000;
  std::string bytes = MakeFlatTree(dir, Archives);
  PtyOptions options = FlatTreeOptions(dir);
  PtyProcess program;
  ASSERT_TRUE(program.Start({KestovanBinary()}, options));
  ASSERT_TRUE(program.WaitForOutput("Processed: 5")) << StripEscapes(program.output());
  // Held still while the key goes in, so the walk cannot finish first.
  ASSERT_TRUE(program.Signal(SIGSTOP));
  program.Type("x");
  ASSERT_TRUE(program.Signal(SIGCONT));
  EXPECT_EQ(program.WaitForExit(), 0);

  std::string screen = StripEscapes(program.output());
  EXPECT_NE(screen.find("Processing was aborted by user!"), std::string::npos) << screen;
  int branded = 0;
  for (int n = 0; n < Archives; ++n) {
    if (ReadFile(dir / ("tree/a" + std::to_string(n) + ".zip")) != bytes) ++branded;
  }
  EXPECT_GE(branded, 5);
  EXPECT_LT(branded, Archives);
  std::string summary = std::to_string(branded) + " new files (0 Mb) branded in";
  EXPECT_NE(screen.find(summary), std::string::npos) << screen;
  EXPECT_EQ(program.UnreadInput(), 0);
}

}  // namespace

namespace {

// On a terminal that signals input, the poll after every entry costs no
// system call: the terminal is only asked after it has signalled.
TEST(SpineKeyPoll, AsksTheTerminalOnlyAfterItSignals) {
  if (RunShell("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  MakeFlatTree(dir, 200);
  PtyOptions options = FlatTreeOptions(dir);
  options.stderr_path = dir / "console";
  // The leak checker of a sanitizer build refuses to run under a tracer.
  options.extra_environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  PtyProcess program;
  std::string trace = dir / "trace";
  ASSERT_TRUE(
      program.Start({"/bin/sh", "-c",
                     "exec strace -f -qq -o " + ShellQuote(trace) +
                         " -e trace=poll,ppoll,select,pselect6 " + ShellQuote(KestovanBinary())},
                    options));
  ASSERT_EQ(program.WaitForExit(), 0);
  std::string console = ReadFile(dir / "console");
  ASSERT_NE(console.find("200 new files"), std::string::npos) << console;
  int polls = 0;
  for (size_t at = 0; (at = ReadFile(trace).find("poll(", at)) != std::string::npos; ++at) ++polls;
  // Two searches deliver every archive: 400 entries, each followed by a poll.
  EXPECT_LT(polls, 20) << ReadFile(trace);
}

}  // namespace

namespace {

// Started with its standard handles closed, the program never lets a file
// it opens take their numbers: no console or log text lands in an archive.
TEST(SpineClosedHandles, ConsoleAndLogTextNeverReachAnArchive) {
  TempDir dir;
  MakeDirectory(dir / "tree/sub");
  std::vector<std::string> names = {"a.zip", "b.zip", "sub/c.zip", "sub/d.zip"};
  for (const std::string& name : names)
    WriteFile(dir / ("tree/" + name), BuildZip({{"f.txt", name}}, "old"));
  WriteFile(dir / "tree/KESTOVAN.CMT", Comment);
  int status = RunShell("cd " + ShellQuote(dir / "tree") + " && " + ShellQuote(KestovanBinary()) +
                        " /V 0<&- 1>&- 2>&-");
  EXPECT_EQ(0, status);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string bytes = ReadFile(dir / ("tree/" + name));
    EXPECT_EQ(bytes.find("Kestovan"), std::string::npos);
    EXPECT_EQ(PythonZipComment(dir / ("tree/" + name)), Comment);
    EXPECT_TRUE(UnzipTestPasses(dir / ("tree/" + name)));
  }
  EXPECT_FALSE(FileExists(dir / "tree/Kestovan.TMP"));
}

}  // namespace
