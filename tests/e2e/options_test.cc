// The command line and the environment through the built binary: what a
// help run and a failed start leave in the log and on the console, the
// KESTOVAN variable, a branding run steered by arguments, and the help
// screen in a real terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "run/long_option_table.h"
#include "support/archive.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

const std::string StartLine =
    R"(\*\*\* Kestovan v1\.11 Ran at [A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\r\n)";
const std::string Hint = "Type Kestovan /? for a command summary.";
const std::string HeaderMark = " ZIP files. Comment from ";
const std::string FirstHelpRow =
    "Brands all unmarked ZIP files in a whole directory tree quickly with a comment";
const std::string LastHelpRow =
    "/B{bytes} (Block read size): Block size of {bytes} bytes for read operations.";

// The log with nothing in it from a KESTOVAN variable of the tests' own
// environment.
const std::vector<std::string> NoVariable = {"KESTOVAN="};

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

TEST(OptionsEndToEnd, AHelpRunLogsItsStartLineAndItsArgumentsOnly) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", "a comment");
  for (const std::string help : {"/?", "/H", "/h", "-?", "-h", "--help"}) {
    SCOPED_TRACE(help);
    ProgramRun run = RunProgram({KestovanBinary(), help, "/X"}, dir.path(), NoVariable);
    EXPECT_EQ(0, run.exit_code);
    std::string tail = "Arguments passed: " + help + " /X \r\n";
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(tail, run.out.substr(run.out.size() - tail.size()));
    EXPECT_TRUE(
        std::regex_match(run.out.substr(0, run.out.size() - tail.size()), std::regex(StartLine)))
        << run.out;
    EXPECT_TRUE(Contains(run.err, FirstHelpRow)) << run.err;
    EXPECT_TRUE(Contains(run.err, LastHelpRow)) << run.err;
    EXPECT_FALSE(Contains(run.err, "ERROR:")) << run.err;
    EXPECT_FALSE(Contains(run.err, HeaderMark)) << run.err;
    EXPECT_FALSE(Contains(run.err, Hint)) << run.err;
  }
}

// "--help" shows the screen and then one line per long option; every
// short form shows the screen exactly as before, with no long option.
TEST(OptionsEndToEnd, LongHelpAddsTheLongOptionsAfterTheScreen) {
  TempDir dir;
  ProgramRun screen = RunProgram({KestovanBinary(), "/?"}, dir.path(), NoVariable);
  size_t end = screen.err.find(LastHelpRow);
  ASSERT_NE(end, std::string::npos) << screen.err;
  end += LastHelpRow.size() + 1;
  EXPECT_EQ(screen.err.find("--"), std::string::npos) << screen.err;
  for (const std::string help : {"/H", "/h", "-?", "-h", "-H", "/help"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(screen.err, RunProgram({KestovanBinary(), help}, dir.path(), NoVariable).err);
  }
  std::string lines;
  for (int i = 0; i < LongOptionRowCount; ++i) {
    const LongOptionRow& row = LongOptionRows[i];
    lines += std::string(row.Name) + (row.Value[0] ? " " : "") + row.Value + ": " + row.Text + "\n";
  }
  std::string expected = screen.err;
  expected.insert(end, lines);
  EXPECT_EQ(expected, RunProgram({KestovanBinary(), "--help"}, dir.path(), NoVariable).err);
  EXPECT_EQ(expected, RunProgram({KestovanBinary(), "/V"}, dir.path(), {"KESTOVAN=--help"}).err);
}

TEST(OptionsEndToEnd, AnArgumentErrorLogsItsLineAndTheConsoleShowsTheHint) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", "a comment");
  struct ErrorCase {
    std::vector<std::string> args;
    std::string message;
    std::string detail;
  };
  const ErrorCase cases[] = {
      {{"/X", "/?"}, "Does not understand the switch:", "/X"},
      {{"/B255"}, "Bufstep out of range.", "See documentation for more info."},
      {{"missing"}, "File or directory not found:", "missing"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.detail);
    std::vector<std::string> args = {KestovanBinary()};
    std::string passed;
    for (const std::string& arg : c.args) {
      args.push_back(arg);
      passed += arg + " ";
    }
    ProgramRun run = RunProgram(args, dir.path(), NoVariable);
    EXPECT_EQ(0, run.exit_code);
    std::string tail =
        "Arguments passed: " + passed + "\r\n\r\nERROR: " + c.message + " " + c.detail + "\r\r\n";
    ASSERT_GE(run.out.size(), tail.size()) << run.out;
    EXPECT_EQ(tail, run.out.substr(run.out.size() - tail.size()));
    EXPECT_TRUE(
        std::regex_match(run.out.substr(0, run.out.size() - tail.size()), std::regex(StartLine)))
        << run.out;
    EXPECT_TRUE(Contains(run.err, "ERROR: " + c.message + " " + c.detail)) << run.err;
    EXPECT_TRUE(Contains(run.err, Hint)) << run.err;
    EXPECT_FALSE(Contains(run.err, HeaderMark)) << run.err;
    EXPECT_FALSE(Contains(run.err, FirstHelpRow)) << run.err;
  }
}

TEST(OptionsEndToEnd, TheKestovanVariableAddsItsSwitches) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", "the default comment");
  MakeDirectory(dir / "zips");
  WriteZipWithInfoZip(dir / "zips/a.zip", {{"a.txt", "alpha\n"}}, "old comment");
  ProgramRun run = RunProgram({KestovanBinary()}, dir.path(), {"KESTOVAN=/I /R"});
  EXPECT_EQ(0, run.exit_code);
  EXPECT_TRUE(Contains(run.out, "Arguments passed: /I /R \r\n")) << run.out;
  // The probe of this host picks the old-type mark on its own.
  std::regex header(
      R"(Reprocessing all ZIP files\. Comment from KESTOVAN\.CMT( \(OLD\))? \(ATTR\))");
  EXPECT_TRUE(std::regex_search(run.err, header)) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, header)) << run.out;
  EXPECT_EQ("the default comment", PythonZipComment(dir / "zips/a.zip"));
  EXPECT_TRUE(Contains(UnzipComment(dir / "zips/a.zip"), "the default comment"));
}

TEST(OptionsEndToEnd, ADirectoryACommentFileAndSwitchesBrandTheTree) {
  TempDir dir;
  const std::string comment = "Found on the Kestovan BBS, 2400 baud\r\n";
  WriteFile(dir / "bbs.cmt", comment);
  WriteFile(dir / "KESTOVAN.CMT", "not this one");
  MakeDirectory(dir / "zips/sub");
  const std::vector<ZipEntry> entries = {{"readme.txt", "hello\n"},
                                         {"data.bin", std::string(5000, 'x')}};
  WriteZipWithInfoZip(dir / "zips/a.zip", entries,
                      "an old comment that is longer than the new one, by far");
  WriteZipWithPython(dir / "zips/sub/b.zip", entries, "");
  // Outside the start directory: left alone.
  WriteZipWithInfoZip(dir / "outside.zip", entries, "keep me");
  std::string outside_before = ReadFile(dir / "outside.zip");

  ProgramRun run =
      RunProgram({KestovanBinary(), "zips", "bbs.cmt", "/V", "/B4096"}, dir.path(), NoVariable);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_TRUE(Contains(run.out, "Arguments passed: zips bbs.cmt /V /B4096 \r\n")) << run.out;
  std::regex header(R"(Processing new ZIP files\. Comment from bbs\.cmt \(BS\)( \(OLD\))?\r?\n)");
  EXPECT_TRUE(std::regex_search(run.err, header)) << run.err;
  // /V came after the comment file, so the comment is not echoed.
  EXPECT_FALSE(Contains(run.err, "Found on the Kestovan BBS")) << run.err;
  // Every archive has its result line: the path after its first "/".
  EXPECT_TRUE(Contains(run.err, "Branded OK: a.zip")) << run.err;
  EXPECT_TRUE(Contains(run.err, "Branded OK: sub/b.zip")) << run.err;

  for (const std::string name : {"zips/a.zip", "zips/sub/b.zip"}) {
    SCOPED_TRACE(name);
    std::string bytes = ReadFile(dir / name);
    int64_t end_record = LastEndRecordOffset(bytes);
    ASSERT_GE(end_record, 0);
    EXPECT_EQ(comment.size(), ReadLittle16(bytes, static_cast<size_t>(end_record) + 20));
    EXPECT_EQ(comment, bytes.substr(static_cast<size_t>(end_record) + 22))
        << "cut after the comment";
    EXPECT_TRUE(UnzipTestPasses(dir / name));
    EXPECT_EQ(comment, PythonZipComment(dir / name));
    EXPECT_TRUE(Contains(UnzipComment(dir / name), "Found on the Kestovan BBS, 2400 baud"))
        << UnzipComment(dir / name);
  }
  EXPECT_EQ(outside_before, ReadFile(dir / "outside.zip"));
}

// Mistyped absolute directories whose first letter is a switch letter:
// each is a path that does not exist, never a switch run on the current
// directory (/images would even brand the read-only archive).
TEST(OptionsEndToEnd, AMissingAbsoluteDirectoryIsNotTakenForASwitch) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", "a comment");
  const std::string archive = BuildZip({{"a.txt", "alpha\n"}}, "old comment");
  WriteFile(dir / "a.zip", archive);
  WriteFile(dir / "ro.zip", archive);
  ASSERT_EQ(0, chmod((dir / "ro.zip").c_str(), 0444));
  for (const std::string missing : {"/data", "/images", "/restore", "/tmpx", "/Bkestovan"}) {
    SCOPED_TRACE(missing);
    if (FileExists(missing)) continue;  // a real path on this host
    ProgramRun run = RunProgram({KestovanBinary(), missing}, dir.path(), NoVariable);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_TRUE(Contains(run.err, "ERROR: File or directory not found: " + missing)) << run.err;
    EXPECT_TRUE(Contains(run.out, "ERROR: File or directory not found: " + missing)) << run.out;
    EXPECT_TRUE(Contains(run.err, Hint)) << run.err;
    EXPECT_FALSE(Contains(run.err, HeaderMark)) << run.err;
    EXPECT_EQ(archive, ReadFile(dir / "a.zip"));
    EXPECT_EQ(archive, ReadFile(dir / "ro.zip"));
    EXPECT_EQ("old comment", PythonZipComment(dir / "ro.zip"));
  }
  // The help letter still shows the help; "-" keeps the letter rule.
  ProgramRun help = RunProgram({KestovanBinary(), "/help"}, dir.path(), NoVariable);
  EXPECT_TRUE(Contains(help.err, FirstHelpRow)) << help.err;
  EXPECT_FALSE(Contains(help.err, "ERROR:")) << help.err;
  ProgramRun verbose = RunProgram({KestovanBinary(), "-Verbose"}, dir.path(), NoVariable);
  EXPECT_FALSE(Contains(verbose.err, "ERROR:")) << verbose.err;
  EXPECT_TRUE(Contains(verbose.err, "Branded OK: a.zip")) << verbose.err;
  EXPECT_EQ("a comment", PythonZipComment(dir / "a.zip"));
  EXPECT_EQ("old comment", PythonZipComment(dir / "ro.zip"));
}

TEST(OptionsEndToEnd, TheHelpScreenInARealTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "no tmux";
  TempDir dir;
  // The pane's script ends once the program has drawn its last byte.
  TmuxPane pane(100, 40,
                "cd " + ShellQuote(dir.path()) +
                    " && env -u KESTOVAN -u NO_COLOR TERM=xterm-256color " +
                    ShellQuote(KestovanBinary()) + " /?");
  ASSERT_TRUE(pane.finished());
  std::string screen = pane.Capture(false);
  ASSERT_TRUE(Contains(screen, LastHelpRow)) << screen;

  // Every help row starts in column 1 on a row of its own.
  const std::string rows[] = {
      FirstHelpRow,
      "Kestovan [[{StartPath}][{Comment}][/V][/I][[/R]|[[/O]|[/T]]][/B{}][>>{}]]",
      "Note that all arguments must be separated with a space. The order is arbitary.",
      "  will be processed. The default is the current directory (.\\).",
      LastHelpRow,
  };
  for (const std::string& row : rows) {
    EXPECT_TRUE(Contains("\n" + screen, "\n" + row + "\n")) << row << "\n" << screen;
  }
  size_t first = screen.find(FirstHelpRow);
  size_t last = screen.find(LastHelpRow);
  ASSERT_LT(first, last);
  EXPECT_EQ(16, std::count(screen.begin() + static_cast<long>(first),
                           screen.begin() + static_cast<long>(last), '\n'));

  // The colours as tmux holds them: the words in light cyan and yellow
  // differ from the light grey around them, and the first rows from both.
  std::string coloured = pane.Capture(true);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(coloured, found, std::regex("(\x1b\\[[0-9;]*m)+Brands all")))
      << coloured;
  std::string white = found[0].str();
  ASSERT_TRUE(std::regex_search(
      coloured, found, std::regex("arguments(\x1b\\[[0-9;]*m)+ must(\x1b\\[[0-9;]*m)+ be")))
      << coloured;
  std::string cyan = found[1].str();
  std::string grey_again = found[2].str();
  EXPECT_NE(cyan, grey_again);
  ASSERT_TRUE(std::regex_search(coloured, found,
                                std::regex("Kestovan \\[\\[(\x1b\\[[0-9;]*m)+\\{StartPath\\}")))
      << coloured;
  std::string yellow = found[1].str();
  EXPECT_NE(yellow, cyan);
  EXPECT_TRUE(Contains(white, "97") || Contains(white, "1;37") || Contains(white, "1m")) << white;
  EXPECT_TRUE(Contains(cyan, "96") || Contains(cyan, "36")) << cyan;
  EXPECT_TRUE(Contains(yellow, "93") || Contains(yellow, "33")) << yellow;
}

}  // namespace
