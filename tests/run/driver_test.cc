/*
 * Starts the built program as a child process in a fresh directory and judges it by its exit
 * status, its two output streams and the bytes left in the archives. Standard error carries the
 * console text and standard output the log, so the same phrase is often checked in one and ruled
 * out in the other. The fixture supplies one unbranded archive and keeps its bytes, which lets a
 * test prove that a refused run changed nothing. Tests that need a terminal, another user or a
 * system call trace launch the program by their own means, in the same kind of tree.
 */
#include "run/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "state/settings.h"
#include "support/archive.h"
#include "support/child.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/temp_dir.h"

namespace {

// The program run as a user runs it, in a directory of its own.
class DriverRunTest : public ::testing::Test {
 protected:
  // The tree is a subdirectory of the temp directory, so comment files, logs and traces can lie
  // beside it without being in the directory the program works on.
  void SetUp() override {
    MakeDirectory(dir_ / "tree");
    original_ = BuildZip({{"a.txt", "alpha"}}, "old comment");
    WriteFile(dir_ / "tree/a.zip", original_);
  }
  // The arguments follow the binary's path, and the working directory is the tree, so a name such
  // as a.zip or ../good.cmt is resolved from there. NO_COLOR=1 asks for plain text: the checks
  // search for whole phrases, which colour codes in the middle would split.
  ProgramRun Run(const std::vector<std::string>& args, OutputTo output = OutputTo::File) {
    std::vector<std::string> full = {KestovanBinary()};
    full.insert(full.end(), args.begin(), args.end());
    // No KESTOVAN variables of the test's own environment reach the run.
    return RunProgram(full, dir_ / "tree", {"NO_COLOR=1"}, output);
  }
  TempDir dir_;
  // The archive's bytes as SetUp built them. Comparing the whole file with them is stricter than
  // comparing the comment, since a rewritten archive with the same comment would still differ if
  // one byte did.
  std::string original_;
};

// The tree holds no KESTOVAN.CMT and none is named, so the run ends before the archives. The
// status is 0 in spite of the error because --exit-codes is not given.
TEST_F(DriverRunTest, NoCommentFileGivesTheHintAndNoWalk) {
  ProgramRun run = Run({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("ERROR: Unable to find the comment file: KESTOVAN.CMT"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Type Kestovan /? for a command summary."), std::string::npos) << run.err;
  // This is the tail of the line that announces a walk. Leaving out its first words makes the
  // check hold for an announcement that begins otherwise than "Processing new".
  EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("branded"), std::string::npos) << run.err;
  // The hint is for the console only; the error line has its log copy.
  EXPECT_EQ(run.out.find("Type Kestovan"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Unable to find the comment file:"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  EXPECT_FALSE(FileExists(dir_ / "tree/Kestovan.TMP"));
}

TEST_F(DriverRunTest, DefaultCommentBrandsTheTree) {
  // The line end is part of the file on purpose: the checks below follow it into the archive.
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Stamped by the test\r\n");
  ProgramRun run = Run({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("Processing new ZIP files. Comment from KESTOVAN.CMT"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("Type Kestovan"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Comment used: Stamped by the test"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Processing new ZIP files. Comment from KESTOVAN.CMT"), std::string::npos)
      << run.out;
  // The two readers differ in one character. The CR LF of the comment file comes back from
  // Python's reader as it was written, while the unzip helper yields a plain newline.
  EXPECT_EQ(UnzipComment(dir_ / "tree/a.zip"), "Stamped by the test\n");
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Stamped by the test\r\n");
  EXPECT_TRUE(UnzipTestPasses(dir_ / "tree/a.zip"));
  EXPECT_FALSE(FileExists(dir_ / "tree/Kestovan.TMP"));
}

TEST_F(DriverRunTest, CommentFileNameWithPercentSignsIsShownAsTyped) {
  // Were the name ever used as a format string, %s and %d would be replaced by something else. The
  // text "Percent" has no line end, and the comment read back shows that none is added.
  WriteFile(dir_ / "tree/100%s%d.cmt", "Percent");
  ProgramRun run = Run({"100%s%d.cmt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("Processing new ZIP files. Comment from 100%s%d.cmt"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Comment from 100%s%d.cmt"), std::string::npos) << run.out;
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Percent");
}

// A named comment file that gives no comment (it begins with NUL) never
// lets the default file stand in for it.
TEST_F(DriverRunTest, ANamedCommentFileThatGivesNoCommentStopsTheRun) {
  WriteFile(dir_ / "zeros.cmt", std::string(4096, '\0'));
  // The length 8 is needed because the text begins with NUL: without it the string would be built
  // up to the first NUL and be empty. The bytes are "Hi" and a line end in big-endian UTF-16,
  // where the first half of each of these characters is zero.
  WriteFile(dir_ / "utf16.cmt", std::string("\0H\0i\0\r\0\n", 8));
  WriteFile(dir_ / "good.cmt", "Named");
  // In four cases the file gives no comment and the run must stop; in the last a second file
  // supplies it. /dev/zero never reports an end of file, so that case also needs the program to
  // stop reading by itself.
  struct Case {
    const char* what;
    std::string default_comment;  // "" for no KESTOVAN.CMT
    std::vector<std::string> args;
    std::string named;  // the file the error line names, "" for a run
  } cases[] = {
      {"zero-filled, default present", "Default", {"../zeros.cmt"}, "../zeros.cmt"},
      {"zero-filled, no default", "", {"../zeros.cmt"}, "../zeros.cmt"},
      {"a device of zeros", "Default", {"/dev/zero"}, "/dev/zero"},
      {"UTF-16 text", "Default", {"../utf16.cmt"}, "../utf16.cmt"},
      {"a later file gives the comment", "Default", {"../zeros.cmt", "../good.cmt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the unbranded archive back, so that no case depends on what the one before it did.
    WriteFile(dir_ / "tree/a.zip", original_);
    if (c.default_comment.empty()) {
      // The first case has left a KESTOVAN.CMT behind. Without this the case "no default" would
      // run with one present.
      unlink((dir_ / "tree/KESTOVAN.CMT").c_str());
    } else {
      WriteFile(dir_ / "tree/KESTOVAN.CMT", c.default_comment);
    }
    ProgramRun run = Run(c.args);
    EXPECT_EQ(run.exit_code, 0);
    // An empty name marks the case that succeeds: ../zeros.cmt is passed over without an error and
    // ../good.cmt is used. The continue keeps it away from the checks for a stopped run.
    if (c.named.empty()) {
      EXPECT_NE(run.err.find("Processing new ZIP files. Comment from ../good.cmt"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
      EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Named");
      EXPECT_TRUE(UnzipTestPasses(dir_ / "tree/a.zip"));
      continue;
    }
    std::string error = "ERROR: Could not read from comment file: " + c.named;
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(error), std::string::npos) << run.out;
    // The default file's name must not show up at all, neither as the source of the comment nor in
    // a second error, even where that file exists and holds a usable comment.
    EXPECT_EQ(run.err.find("KESTOVAN.CMT"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Comment used:"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Type Kestovan /? for a command summary."), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  }
}

TEST_F(DriverRunTest, AnArchiveNamedAsTheCommentFileStopsTheRun) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Never used");
  ProgramRun run = Run({"a.zip"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("ERROR: Comment file is a ZIP archive: a.zip"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("ERROR: Comment file is a ZIP archive: a.zip"), std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("Type Kestovan /? for a command summary."), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Comment used:"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "old comment");
}

TEST_F(DriverRunTest, HelpEndsTheRunBeforeAnythingIsTouched) {
  // With a comment file and an unbranded archive in place, a run that went past the help would
  // change a.zip, so the byte comparison below can catch it.
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Never used");
  for (const char* help : {"/?", "-h", "--help"}) {
    SCOPED_TRACE(help);
    ProgramRun run = Run({help});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
    // The hint belongs to runs that end in an error, and the summary line checked next to runs
    // that reach the archives. Help is neither.
    EXPECT_EQ(run.err.find("Type Kestovan"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("No files branded"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  }
}

// The write calls a run makes, traced; "" when strace is missing.
std::string TracedWrites(const std::string& directory, const std::vector<std::string>& args,
                         OutputTo output, const std::string& trace) {
  std::string strace = ProgramPath("strace");
  if (strace.empty()) return "";
  // -y names the file behind every descriptor: a write to the null
  // device shows as write(1</dev/null>, ...).
  std::vector<std::string> full = {strace,
                                   "-f",
                                   "-y",
                                   "-qq",
                                   "-o",
                                   trace,
                                   "-e",
                                   "trace=write,writev,pwrite64,pwritev,pwritev2,sendfile,splice",
                                   KestovanBinary()};
  // strace takes its own options up to the program's path. What comes after that path goes to the
  // program, so the arguments have to be added last.
  full.insert(full.end(), args.begin(), args.end());
  // The leak checker of a sanitizer build refuses to run under a tracer.
  RunProgram(full, directory, {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"}, output);
  // The option -o sends the trace to a file of its own, which leaves the program's two streams as
  // the caller set them up. The trace directory is the caller's choice and lies outside the tree.
  return ReadFile(trace);
}

TEST_F(DriverRunTest, ExitCodeIsZeroOnEveryPathAndDevNullGetsNoLog) {
  // The whole test is skipped without strace, the exit code checks included.
  if (RunShell("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Quiet");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"plain run", {}},
      {"unknown switch", {"/Z"}},
      {"missing comment file", {"missing.cmt"}},
      {"help", {"/?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The three kinds of standard output are a file, a pipe and the null device. The status has to
    // be 0 for each, whether the run succeeds, fails or shows help.
    EXPECT_EQ(Run(c.args, OutputTo::File).exit_code, 0);
    EXPECT_EQ(Run(c.args, OutputTo::Pipe).exit_code, 0);
    EXPECT_EQ(Run(c.args, OutputTo::DevNull).exit_code, 0);
    // To a file the trace shows the log's writes on handle 1; to the null
    // device it shows none at all.
    std::string to_file = TracedWrites(dir_ / "tree", c.args, OutputTo::File, dir_ / "file.trace");
    EXPECT_NE(to_file.find("write(1<"), std::string::npos) << to_file;
    std::string to_null =
        TracedWrites(dir_ / "tree", c.args, OutputTo::DevNull, dir_ / "null.trace");
    // A control for the two checks that follow. An empty or broken trace would also hold no write
    // to the null device, so the trace must first show a write to the console.
    EXPECT_NE(to_null.find("write(2<"), std::string::npos) << "the trace saw no console write";
    EXPECT_EQ(to_null.find("</dev/null>"), std::string::npos) << to_null;
    // The call's name is left out, so this matches any traced call whose first argument is
    // descriptor 1. The line above covers the null device under another descriptor.
    EXPECT_EQ(to_null.find("(1<"), std::string::npos) << to_null;
  }
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Quiet");
}

// With --exit-codes the status tells a script how the run went; without it
// every run ends with 0.
TEST_F(DriverRunTest, ExitCodesTellHowTheRunWent) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Scripted");
  // The order of the table matters for the two cases with the same arguments. The cases before
  // them end in an error or in help, so "every archive branded" meets a fresh a.zip, and "every
  // archive passed by" then finds the one it marked. Both give 0.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int status;
  } cases[] = {
      {"unknown switch", {"/Z", "--exit-codes"}, {}, 1},
      {"unknown switch, asked for first", {"--exit-codes", "/Z"}, {}, 1},
      {"missing comment file", {"missing.cmt", "--exit-codes"}, {}, 1},
      {"asked for in a variable", {"/Z"}, {"KESTOVAN_FLAGS=--exit-codes"}, 1},
      {"an unknown long switch", {"--exit-code"}, {}, 0},
      {"help", {"--help", "--exit-codes"}, {}, 0},
      {"every archive branded", {"--exit-codes"}, {}, 0},
      {"every archive passed by", {"--exit-codes"}, {}, 0},
      {"without the switch, an error", {"/Z"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> full = {KestovanBinary()};
    full.insert(full.end(), c.args.begin(), c.args.end());
    // A copy, because the case is const. The run goes to RunProgram directly since the fixture's
    // Run has a fixed environment and could not pass KESTOVAN_FLAGS.
    std::vector<std::string> environment = c.environment;
    environment.push_back("NO_COLOR=1");
    ProgramRun run = RunProgram(full, dir_ / "tree", environment);
    EXPECT_EQ(run.exit_code, c.status) << run.err;
  }
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Scripted");

  // A failed archive: here one that only has an archive's name.
  MakeDirectory(dir_ / "tree/sub");
  WriteFile(dir_ / "tree/sub/not.zip", "plain text");
  // a.zip is branded by now, so the 2 comes from not.zip alone. That file is left as it was, which
  // is why the next two runs meet it again: with /R the status is still 2, and without
  // --exit-codes it is 0.
  EXPECT_EQ(Run({"--exit-codes"}).exit_code, 2);
  EXPECT_EQ(Run({"/R", "--exit-codes"}).exit_code, 2);
  EXPECT_EQ(Run({}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir_ / "tree/sub/not.zip"), "plain text");
}

// An error of another kind than the archive's format gives 2 on its own,
// with no archive that fails as "Not a .ZIP file"; a longer word that
// begins with --exit-codes is no such switch.
TEST_F(DriverRunTest, OtherErrorsAloneGiveTwoAndOnlyTheWholeWordAsksForStatuses) {
  // The function in make changes the tree before the run. The line in the log ties the status to
  // the intended error, so that a 2 from some other cause fails the case.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::vector<std::string> args;
    const char* line;  // a line of the log the status comes from
    int status;
  } cases[] = {
      {"a read-only archive",
       [](const std::string& tree) { chmod((tree + "/a.zip").c_str(), 0444); },
       {"--exit-codes"},
       "Access denied:\ta.zip",
       2},
      {"a directory nobody may list",
       [](const std::string& tree) {
         // Mode 0 takes away reading and searching even from the directory's owner, so the program
         // sees the name but cannot list what is inside.
         MakeDirectory(tree + "/locked");
         chmod((tree + "/locked").c_str(), 0);
       },
       {"--exit-codes"},
       "Could not read directory:\tlocked",
       2},
      {"a word longer than the switch",
       [](const std::string&) {},
       {"--exit-codesX"},
       "Does not understand the switch: --exit-codesX",
       0},
      {"a word longer than the switch, in a variable",
       [](const std::string&) {},
       {"--exit-codesX"},
       "Does not understand the switch: --exit-codesX",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The program runs as another user here, and that user must pass through this directory to
    // reach the tree. 0711 lets others pass but not list it.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0711));
    std::string tree = dir / "tree";
    MakeDirectory(tree);
    WriteFile(tree + "/KESTOVAN.CMT", "Scripted");
    WriteFile(tree + "/a.zip", original_);
    c.make(tree);
    // Comes after the files are written and their modes set. The run is made as nobody because
    // permission bits do not hold root back, and both error cases rest on them.
    ASSERT_TRUE(GiveTreeToNobody(tree));
    LaunchOptions options;
    options.directory = tree;
    options.as_nobody = true;
    options.extra_environment = {"NO_COLOR=1"};
    std::vector<std::string> full = {KestovanBinary()};
    // The case's own description decides how its argument is passed. With the word "variable" in
    // it, args[0] goes into KESTOVAN_FLAGS and the command line stays bare, so rewording a
    // description can change what is tested.
    if (std::string(c.what).find("variable") != std::string::npos) {
      options.extra_environment.push_back("KESTOVAN_FLAGS=" + c.args[0]);
    } else {
      full.insert(full.end(), c.args.begin(), c.args.end());
    }
    ProgramRun run = RunProgram(full, options);
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Not a .ZIP file"), std::string::npos) << run.out;
    EXPECT_EQ(run.exit_code, c.status) << run.out;
    // Makes the locked directory accessible again before the temp directory goes out of scope at
    // the end of the round. In the cases without such a directory the call fails and its result is
    // not used.
    chmod((tree + "/locked").c_str(), 0755);
  }
}

// A key waiting when the walk starts stops it: 3, above a failed archive.
TEST_F(DriverRunTest, AStoppedWalkExitsWithThree) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Stopped");
  // On its own this file would give status 2, so a 3 below shows that the stop outranks a failed
  // archive.
  WriteFile(dir_ / "tree/not.zip", "plain text");
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "with --exit-codes" : "without");
    PtyOptions options;
    options.directory = dir_ / "tree";
    options.type_ahead = "q";
    // The log goes to a file while the console text stays on the terminal, so the abort message
    // can be looked up in the log alone.
    options.stdout_path = dir_ / "log";
    options.extra_environment = {"NO_COLOR=1"};
    PtyProcess program;
    // With /R the marks a first round may have left do not matter to the second.
    std::vector<std::string> args = {KestovanBinary(), "/R"};
    if (asked) args.push_back("--exit-codes");
    ASSERT_TRUE(program.Start(args, options));
    EXPECT_EQ(program.WaitForExit(), asked ? 3 : 0);
    EXPECT_NE(ReadFile(dir_ / "log").find("Processing was aborted by user!"), std::string::npos);
  }
}

// --version prints one line on standard output and does nothing else: no
// banner, no terminal query, no log, no probe, no archive touched.
TEST_F(DriverRunTest, VersionPrintsOneLineAndNothingElse) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Never used");
  // /V comes first to show that a switch already read does not turn the version print into a run.
  ProgramRun run = Run({"/V", "--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Kestovan v1.11\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);

  // On a terminal the same line is all the terminal gets.
  PtyOptions options;
  options.directory = dir_ / "tree";
  PtyProcess program;
  ASSERT_TRUE(program.Start({KestovanBinary(), "--version"}, options));
  EXPECT_EQ(program.WaitForExit(), 0);
  // The program writes the same single newline as above. The terminal's output processing turns it
  // into CR LF.
  EXPECT_EQ(program.output(), "Kestovan v1.11\r\n");

  // This part is left out when strace is missing, and the rest of the test still counts.
  if (RunShell("command -v strace >/dev/null 2>&1") == 0) {
    std::string trace = dir_ / "files.trace";
    std::string strace = ProgramPath("strace");
    // The class %file covers calls that take a file name and %desc those that take a descriptor.
    // Together they show opens and probes of the two names below as well as ioctl, by which a
    // program asks a terminal for its size and settings.
    RunProgram({strace, "-f", "-qq", "-o", trace, "-e", "trace=%file,%desc", KestovanBinary(),
                "--version"},
               dir_ / "tree", {"ASAN_OPTIONS=detect_leaks=0"});
    std::string calls = ReadFile(trace);
    EXPECT_EQ(calls.find("Kestovan.TMP"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("KESTOVAN.CMT"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("ioctl("), std::string::npos) << "asked the terminal:\n" << calls;
  }

  // In a variable it would turn every run into a version print; there it
  // is an unknown switch.
  ProgramRun from_variable =
      RunProgram({KestovanBinary()}, dir_ / "tree", {"NO_COLOR=1", "KESTOVAN_FLAGS=--version"});
  EXPECT_EQ(from_variable.exit_code, 0);
  EXPECT_NE(from_variable.err.find("ERROR: Does not understand the switch: --version"),
            std::string::npos)
      << from_variable.err;
  // The unknown switch ends the run, although KESTOVAN.CMT is there to brand with.
  EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
}

}  // namespace
