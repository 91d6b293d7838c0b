// The action log of the built program: what reaches a redirected standard
// output, that a terminal gets none of it, and that a log which cannot be
// written changes neither the exit code nor the console.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Runs the built binary with standard output sent to files, pipes, a terminal, the null device or
// nowhere, and checks the log bytes, the console on standard error and the exit code. A log opens
// with a dated start line, so AfterStartLine matches that by pattern and leaves the rest for exact
// comparison; the summary's timings are likewise matched by pattern or replaced. Tests that brand
// repeatedly build a fresh tree for each run or pass -T, because a branded archive is otherwise
// passed by on the next run.
const std::string Comment = "Stamped by the log tests\r\n";
const std::vector<ZipEntry> Entries = {{"readme.txt", "hello\n"}};

// Not anchored by itself: AfterStartLine ties it to the first byte, while CountStartLines finds it
// anywhere in a log. The closing CR LF belongs to the match, so what follows a match begins on a
// new line.
const char StartLinePattern[] =
    "\\*\\*\\* Kestovan v1\\.11 Ran at (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (0[1-9]|[12][0-9]|3[01]) "
    "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] [0-9]{4}\r\n";
// Used with regex_match, so it must account for all the text after the result lines, from the lone
// CR in front to the CR CR LF at the end. The files/s figure may be negative.
const char SummaryPattern[] =
    "\r[0-9]+ new files? \\([0-9]+ Mb\\) branded in [0-9]+\\.[0-9]{2} seconds\\. "
    "\\[-?[0-9]+ files/s [0-9]+ kb/s\\]\r\r\n";

// Bytes with CR and LF made visible, for failure messages.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (char byte : bytes) {
    if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      // A real line break follows the visible one, so a failed comparison is shown line by line:
      // CR LF prints as \r\n and then starts a new line.
      shown += "\\n\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else {
      shown += byte;
    }
  }
  return shown;
}

// Splits a log into its runs' start lines and what follows each: the text
// after the one start line at its beginning, or "<no start line>".
std::string AfterStartLine(const std::string& log) {
  // The match holds iterators into log, so log must outlive it. match_continuous accepts a match
  // at the first byte alone; a start line further on counts as none.
  std::smatch match;
  if (!std::regex_search(log, match, std::regex(StartLinePattern),
                         std::regex_constants::match_continuous)) {
    return "<no start line>";
  }
  // The match begins at offset 0, so its length is also the offset of the first byte after the
  // start line.
  return log.substr(static_cast<size_t>(match.length(0)));
}

// Counts the matches from the first to the end iterator. The regex needs a name of its own because
// the iterators keep a pointer to it.
int CountStartLines(const std::string& log) {
  std::regex start(StartLinePattern);
  return static_cast<int>(
      std::distance(std::sregex_iterator(log.begin(), log.end(), start), std::sregex_iterator()));
}

// The console transcript with the run's timings taken out.
std::string WithoutTimings(const std::string& console) {
  // The counts before "branded in" stay, so they are still compared: "1 new file (0 Mb) branded in
  // 0.02 seconds. [50 files/s 0 kb/s]" becomes "1 new file (0 Mb) branded in <timing>".
  return std::regex_replace(
      console,
      std::regex("branded in [0-9]+\\.[0-9]{2} seconds\\. \\[-?[0-9]+ files/s [0-9]+ kb/s\\]"),
      "branded in <timing>");
}

// The exit code a shell wrote into path; -1 when it wrote none.
int ExitCodeIn(const std::string& path) {
  // A missing file and an empty one both give -1, which no test takes for success. atoi stops at
  // the line end that echo adds, so "0\n" gives 0.
  std::string text = FileExists(path) ? ReadFile(path) : "";
  return text.empty() ? -1 : atoi(text.c_str());
}

// Runs args in directory with standard output on descriptor (-1: closed)
// and standard error into err_path; the exit code.
int RunWithStandardOutput(const std::vector<std::string>& args, const std::string& directory,
                          int descriptor, const std::string& err_path) {
  LaunchOptions options;
  options.directory = directory;
  options.out_descriptor = descriptor;
  // A negative descriptor asks for a closed standard output, which is not the same as one that
  // discards what it gets.
  options.close_out = descriptor < 0;
  options.err_path = err_path;
  return WaitProgram(StartProgram(args, options));
}

// The framework builds a new fixture object for each test, so tests share no files. The cases
// within one test do share dir_, and need trees of their own where an earlier run would change the
// result.
class LogEndToEnd : public ::testing::Test {
 protected:
  // A tree with the default comment file and one good archive.
  void BuildSmallTree() {
    WriteFile(dir_ / "KESTOVAN.CMT", Comment);
    WriteFile(dir_ / "A.ZIP", BuildZip(Entries, "old comment"));
  }

  // A tree whose verbose log runs to several kilobytes: count archives
  // with long names, in a fresh directory below the test's own.
  std::string BuildLongTree(const std::string& name, int count) {
    // Each archive name has 90 + 3 + 4 = 97 characters, so 60 archives put at least 5820 bytes of
    // names into a verbose log. The last test rebuilds these names to find the archives again, so
    // both places must agree on the format.
    std::string tree = dir_ / name;
    MakeDirectory(tree);
    WriteFile(tree + "/KESTOVAN.CMT", Comment);
    for (int i = 0; i < count; ++i) {
      char number[16];
      snprintf(number, sizeof number, "%03d", i);
      WriteFile(tree + "/" + std::string(90, 'n') + number + ".zip", BuildZip(Entries, "old"));
    }
    // Callers add suffixes such as ".err" and ".log" to this path, which puts those files beside
    // the tree and out of the program's walk.
    return tree;
  }

  TempDir dir_;
};

TEST_F(LogEndToEnd, BrandingRunLogsEveryLineInOrder) {
  struct Case {
    const char* what;
    OutputTo output;
  };
  const Case cases[] = {{"file", OutputTo::File}, {"pipe", OutputTo::Pipe}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, so the second run also starts from an archive that has not been
    // branded.
    TempDir dir;
    WriteFile(dir / "KESTOVAN.CMT", Comment);
    WriteFile(dir / "A.ZIP", BuildZip(Entries, "old comment"));
    ProgramRun run = RunProgram({KestovanBinary(), "-V"}, dir.path(), {}, c.output);
    EXPECT_EQ(0, run.exit_code);
    std::string rest = AfterStartLine(run.out);
    // Each LF of the program's text appears in the log as CR LF. The comment's own CR LF therefore
    // comes out as CR CR LF, followed by the CR LF that ends the "Comment used" line.
    std::string expected_lines =
        "Arguments passed: -V \r\n"
        "Comment used: Stamped by the log tests\r\r\n\r\n"
        "\r\r\nProcessing new ZIP files. Comment from KESTOVAN.CMT (OLD)\r\r\n"
        "Branded OK:\tA.ZIP\r\n";
    // Must stop the test on failure: if the log were shorter than the expected lines, the substr
    // calls below would start past its end and throw.
    ASSERT_EQ(Visible(expected_lines), Visible(rest.substr(0, expected_lines.size())))
        << "whole log:\n"
        << Visible(run.out);
    EXPECT_TRUE(std::regex_match(rest.substr(expected_lines.size()), std::regex(SummaryPattern)))
        << Visible(rest.substr(expected_lines.size()));
    EXPECT_EQ(std::string::npos, run.out.find("Kestovan.TMP"));
  }
}

TEST_F(LogEndToEnd, FailuresAndErrorsAreLoggedWithTheirFraming) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string expected;  // after the start line
  };
  MakeDirectory(dir_ / "SUB");
  WriteFile(dir_ / "KESTOVAN.CMT", Comment);
  // 200 letters hold no ZIP structure, so the archive fails. It lies in a subdirectory so that the
  // logged name shows its relative path.
  WriteFile(dir_ / "SUB/BAD.ZIP", std::string(200, 'j'));
  // If a name were used as a printf format, %s and %n would be acted on; the expected log shows
  // them unchanged.
  WriteFile(dir_ / "c%s%n.cmt", "per cent\n");
  // Each argument is echoed with a space after it, so an empty list still leaves the one after the
  // colon. The switch errors come with no "Comment used" line, while the missing path is reported
  // after it.
  const Case cases[] = {
      {"a failed archive, without verbose",
       {},
       "Arguments passed: \r\n"
       "Comment used: Stamped by the log tests\r\r\n\r\n"
       "\r\r\nProcessing new ZIP files. Comment from KESTOVAN.CMT (OLD)\r\r\n"
       "Not a .ZIP file:\tSUB/BAD.ZIP\r\n"
       "There were problems in 1 file. (0 other errors)\r\r\n"},
      {"per cent signs in names",
       {"c%s%n.cmt", "nope%d%n"},
       "Arguments passed: c%s%n.cmt nope%d%n \r\n"
       "Comment used: per cent\r\n\r\n"
       "\r\nERROR: File or directory not found: nope%d%n\r\r\n"},
      {"an unknown switch",
       {"-Q", "-V"},
       "Arguments passed: -Q -V \r\n"
       "\r\nERROR: Does not understand the switch: -Q\r\r\n"},
      {"a bufstep out of range",
       {"-b100"},
       "Arguments passed: -b100 \r\n"
       "\r\nERROR: Bufstep out of range. See documentation for more info.\r\r\n"},
      {"the help switch", {"-?"}, "Arguments passed: -? \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {KestovanBinary()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = RunProgram(args, dir_.path());
    EXPECT_EQ(0, run.exit_code);
    // Compares the whole rest of the log, so an extra line at the end fails too.
    EXPECT_EQ(Visible(c.expected), Visible(AfterStartLine(run.out)));
    EXPECT_EQ(std::string::npos, run.out.find("Type Kestovan")) << "the hint is console-only";
  }
}

// What the README's check of a log finds in it.
std::string ProblemLinesFound(const std::string& log, const std::string& scratch) {
  WriteFile(scratch, log);
  // Without -a, grep could take a log with control bytes for binary and print a notice in place of
  // the lines. The ^ matches after an LF, so text inside a name counts only if the name manages to
  // start a line.
  return ShellOutput("grep -a -e '^ERROR:' -e '^There were problems' " + ShellQuote(scratch));
}

// Names with line ends, tabs and terminal sequences write no line of their
// own into the log: their control bytes reach it as '?', and a script that
// greps the log finds only the real problems.
TEST_F(LogEndToEnd, NamesNeverForgeLogLines) {
  // The walk covers this subdirectory, so the scratch file "log" written into dir_ stays outside
  // it.
  std::string tree = dir_ / "tree";
  MakeDirectory(tree);
  const std::string comment_file = "cmt\r\nERROR:forged\x1b[31m.cmt";
  WriteFile(tree + "/" + comment_file, "Stamped\n");
  const std::string forged_result = "bad\r\nBranded OK:\tbad.zip";
  const std::string forged_summary = "x\nERROR: forged\r\nThere were problems in 99 files.zip";
  // The literal is split after \x07 because the b of "bell" is a hex digit and would be read as
  // part of the escape.
  const std::string good =
      "good\ttab\x1b]0;title\x07"
      "bell\x7f\x1b[2J.zip";
  WriteFile(tree + "/" + forged_result, std::string(100, 'j'));
  WriteFile(tree + "/" + forged_summary, std::string(100, 'j'));
  WriteFile(tree + "/" + good, BuildZip(Entries, "old"));

  ProgramRun run = RunProgram({KestovanBinary(), "/V", comment_file}, tree);
  EXPECT_EQ(0, run.exit_code);
  std::string log = run.out;
  // One '?' stands for each control byte: CR LF gives two and the escape byte one, while the
  // harmless "[31m" after it stays.
  const std::string logged_comment_file = "cmt??ERROR:forged?[31m.cmt";
  for (const std::string& line : {
           "Arguments passed: /V " + logged_comment_file + " \r\n",
           "Comment from " + logged_comment_file + " (OLD)\r\r\n",
           std::string("\nNot a .ZIP file:\tbad??Branded OK:?bad.zip\r\n"),
           std::string(
               "\nNot a .ZIP file:\tx?ERROR: forged??There were problems in 99 files.zip\r\n"),
           std::string("\nBranded OK:\tgood?tab?]0;title?bell??[2J.zip\r\n"),
       }) {
    EXPECT_NE(std::string::npos, log.find(line)) << Visible(line) << "\nin\n" << Visible(log);
  }
  // The two junk files make the count 2; the 99 in the forged name must not turn up as a line.
  EXPECT_EQ("There were problems in 2 files. (0 other errors)\r\r\n",
            ProblemLinesFound(log, dir_ / "log"));
  // No escape or bell byte anywhere, and a tab only after a result text.
  for (size_t i = 0; i < log.size(); ++i) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative and fail the
    // range test.
    unsigned char byte = static_cast<unsigned char>(log[i]);
    if (byte == '\r' || byte == '\n') continue;
    ASSERT_TRUE((byte >= 0x20 && byte != 0x7F) || (byte == '\t' && log[i - 1] == ':'))
        << "byte " << int(byte) << " at " << i << " in\n"
        << Visible(log);
  }

  // An error's detail, an argument as typed, is logged the same way.
  run = RunProgram({KestovanBinary(), "nope\r\nERROR:forged\x1b[2J"}, tree);
  EXPECT_NE(std::string::npos,
            run.out.find("\r\nERROR: File or directory not found: nope??ERROR:forged?[2J\r\r\n"))
      << Visible(run.out);
  EXPECT_EQ("ERROR: File or directory not found: nope??ERROR:forged?[2J\r\r\n",
            ProblemLinesFound(run.out, dir_ / "log"));
}

TEST_F(LogEndToEnd, AppendingRedirectionKeepsEarlierLines) {
  BuildSmallTree();
  std::string log = dir_ / "run.log";
  WriteFile(log, "an earlier line\r\n");
  // The shell's >> opens the log for appending, so the earlier line survives unless the program
  // itself truncates or rewinds its output.
  std::string command = "cd " + ShellQuote(dir_.path()) + " && " + ShellQuote(KestovanBinary()) +
                        " -? >> " + ShellQuote(log) + " 2>/dev/null";
  ASSERT_EQ(0, RunShell(command));
  ASSERT_EQ(0, RunShell(command));
  std::string text = ReadFile(log);
  std::string earlier = "an earlier line\r\n";
  ASSERT_EQ(earlier, text.substr(0, earlier.size()));
  std::string runs = text.substr(earlier.size());
  std::string first_rest = AfterStartLine(runs);
  // 23 is the length of "Arguments passed: -? \r\n". What follows it must begin with the second
  // run's start line, and the assertion keeps substr(23) within the text.
  ASSERT_EQ("Arguments passed: -? \r\n", first_rest.substr(0, 23)) << Visible(text);
  EXPECT_EQ("Arguments passed: -? \r\n", AfterStartLine(first_rest.substr(23))) << Visible(text);
  EXPECT_EQ(2, CountStartLines(text));
}

TEST_F(LogEndToEnd, TerminalAndNullDeviceGetNothing) {
  BuildSmallTree();
  PtyOptions options;
  options.directory = dir_.path();
  options.stderr_path = dir_ / "console";
  PtyProcess terminal;
  // -T makes all three runs brand A.ZIP again. Without it the later runs would pass the marked
  // archive by, and their consoles could not match the first.
  ASSERT_TRUE(terminal.Start({KestovanBinary(), "-V", "-T"}, options));
  EXPECT_EQ(0, terminal.WaitForExit());
  EXPECT_EQ("", terminal.output()) << Visible(terminal.output());
  std::string terminal_console = ReadFile(dir_ / "console");

  ProgramRun to_null =
      RunProgram({KestovanBinary(), "-V", "-T"}, dir_.path(), {}, OutputTo::DevNull);
  EXPECT_EQ(0, to_null.exit_code);
  ProgramRun to_file = RunProgram({KestovanBinary(), "-V", "-T"}, dir_.path(), {}, OutputTo::File);
  EXPECT_EQ(0, to_file.exit_code);
  // Shows that these switches do produce a log when there is a file to take it; otherwise the
  // empty terminal output would prove nothing.
  EXPECT_NE("", to_file.out);
  EXPECT_EQ(WithoutTimings(to_file.err), WithoutTimings(to_null.err));
  EXPECT_EQ(WithoutTimings(to_file.err), WithoutTimings(terminal_console));
}

TEST_F(LogEndToEnd, LogThatCannotBeWrittenChangesNothingElse) {
  constexpr int Archives = 60;
  const std::string binary = ShellQuote(KestovanBinary());
  std::string base_tree = BuildLongTree("base", Archives);
  ProgramRun base = RunProgram({KestovanBinary(), "-V"}, base_tree);
  ASSERT_EQ(0, base.exit_code);
  // The log has to be larger than the size limit set in the last case, or that case would never
  // meet a failed write.
  ASSERT_GT(base.out.size(), 4096u);
  std::string expected_console = WithoutTimings(base.err);

  struct Case {
    const char* what;
    // Runs the program in tree; its exit code, the console into err.
    std::function<int(const std::string& tree, const std::string& err)> run;
  };
  const Case cases[] = {
      {"pipe whose reader is gone",
       [](const std::string& tree, const std::string& err) {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         // Closed before the launch, so no process holds a read end. A write then raises SIGPIPE,
         // whose default action ends the process, so exit code 0 means the program got past it.
         close(ends[0]);
         int code = RunWithStandardOutput({KestovanBinary(), "-V"}, tree, ends[1], err);
         close(ends[1]);
         return code;
       }},
      {"pipe into head -c 1",
       [&](const std::string& tree, const std::string& err) {
         // A pipeline's status is that of its last command, here head, so the program's own status
         // is saved in a file.
         std::string code_file = tree + ".code";
         RunShell("cd " + ShellQuote(tree) + " && { " + binary + " -V 2>" + ShellQuote(err) +
                  "; echo $? >" + ShellQuote(code_file) + "; } | head -c 1 >/dev/null");
         return ExitCodeIn(code_file);
       }},
      {"closed standard output",
       [](const std::string& tree, const std::string& err) {
         return RunWithStandardOutput({KestovanBinary(), "-V"}, tree, -1, err);
       }},
      {"log file past its size limit",
       [&](const std::string& tree, const std::string& err) {
         std::string code_file = tree + ".code";
         std::string log = tree + ".log";
         WriteFile(log, "");
         // Only the program runs under the limit; its console goes through
         // a pipe to a writer outside it.
         RunShell("cd " + ShellQuote(tree) + " && { (ulimit -f 4; exec " + binary + " -V >>" +
                  ShellQuote(log) + "); echo $? >" + ShellQuote(code_file) + "; } 2>&1 | cat >" +
                  ShellQuote(err));
         std::string logged = ReadFile(log);
         EXPECT_LT(logged.size(), 4096u);
         // The part written before the limit is kept, and the first 200 bytes have room for the
         // whole start line.
         EXPECT_EQ(1, CountStartLines(logged.substr(0, 200))) << Visible(logged.substr(0, 200));
         return ExitCodeIn(code_file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The index comes from the address of c, so the loop must go by reference. It gives run0 to
    // run3, a fresh unbranded tree for each case.
    std::string tree = BuildLongTree(std::string("run") + std::to_string(&c - cases), Archives);
    std::string err = tree + ".err";
    EXPECT_EQ(0, c.run(tree, err));
    EXPECT_EQ(expected_console, WithoutTimings(ReadFile(err)));
    // Samples archives 000, 029 and 058, from the start, middle and end of the numbering, to show
    // that branding went on although the log failed.
    for (int i = 0; i < Archives; i += 29) {
      char number[16];
      snprintf(number, sizeof number, "%03d", i);
      std::string archive = tree + "/" + std::string(90, 'n') + number + ".zip";
      EXPECT_EQ(Comment, PythonZipComment(archive)) << archive;
    }
  }
}

}  // namespace
