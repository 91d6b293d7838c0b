// The documents that ship with the program stay true to it: the manual page
// lints clean, the README's commands are the ones CI runs, its sample
// session is what the program prints today, and the example comment loads.

#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string SourceDir = KESTOVAN_SOURCE_DIR;

// Runs a shell command; standard output, standard error and the status.
struct ShellRun {
  std::string out;
  std::string err;
  int status = -1;
};

ShellRun RunCaptured(const std::string& command) {
  TempDir scratch;
  std::string err_path = scratch / "stderr";
  ShellRun run;
  FILE* pipe = popen((command + " 2>" + ShellQuote(err_path)).c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(err_path);
  return run;
}

bool HaveCommand(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null 2>&1") == 0;
}

// The indented command line that follows a README heading.
std::string CommandUnderHeading(const std::string& readme, const std::string& heading) {
  size_t at = readme.find("\n## " + heading + "\n");
  if (at == std::string::npos) return "";
  size_t line = readme.find("\n    ", at + heading.size() + 4);
  if (line == std::string::npos) return "";
  size_t start = line + 5;
  return readme.substr(start, readme.find('\n', start) - start);
}

// The figures that differ from run to run: the summary's seconds and
// rates, and the date of the log's start line.
std::string MaskRunFigures(const std::string& text) {
  std::string masked = text;
  for (size_t at = 0; (at = masked.find("branded in ", at)) != std::string::npos;) {
    size_t end = masked.find(" kb/s]", at);
    size_t line_end = masked.find('\n', at);
    if (end == std::string::npos || end > line_end) {
      ++at;
      continue;
    }
    const std::string figures = "branded in #.## seconds. [# files/s # kb/s]";
    masked.replace(at, end + 6 - at, figures);
    at += figures.size();
  }
  // "Ran at Tue Mar 01 09:05:07 1994": the date is 24 characters.
  for (size_t at = 0; (at = masked.find("Ran at ", at)) != std::string::npos;) {
    at += 7;
    if (at + 24 <= masked.size()) masked.replace(at, 24, "<date>");
  }
  return masked;
}

TEST(DocsTest, ManualPageLintsClean) {
  if (!HaveCommand("man")) GTEST_SKIP() << "man is not installed; the manual page is not linted";
  std::string page = SourceDir + "/doc/kestovan.1";
  ShellRun run = RunCaptured("MANWIDTH=80 man --warnings -l " + ShellQuote(page));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "") << "man --warnings complains about doc/kestovan.1";
  // It renders the sections a reader looks for.
  for (const char* section : {"SYNOPSIS", "OPTIONS", "ENVIRONMENT", "ACTION LOG", "RESULTS",
                              "MARKS", "EXIT STATUS", "FILES", "EXAMPLES"}) {
    SCOPED_TRACE(section);
    EXPECT_NE(run.out.find(section), std::string::npos);
  }
  if (HaveCommand("mandoc")) {
    ShellRun lint = RunCaptured("mandoc -T lint -W warning " + ShellQuote(page));
    EXPECT_EQ(lint.out + lint.err, "");
  }
}

TEST(DocsTest, ReadmeCommandsAreTheOnesCiRuns) {
  std::string readme = ReadFile(SourceDir + "/README.md");
  std::string ci = ReadFile(SourceDir + "/.ci/run");

  std::string test_command = CommandUnderHeading(readme, "Run the tests");
  ASSERT_FALSE(test_command.empty()) << "README.md lost its test command";
  // .ci/run runs the README's test command verbatim, as its last line.
  size_t end = ci.find_last_not_of('\n');
  size_t start = ci.rfind('\n', end);
  std::string ci_command = ci.substr(start + 1, end - start);
  EXPECT_EQ(test_command, ci_command);

  EXPECT_EQ(CommandUnderHeading(readme, "Build and run"),
            "cmake -S . -B build -G Ninja && cmake --build build && ./build/kestovan");
}

TEST(DocsTest, ReadmeSampleSessionMatchesAFreshRun) {
  if (!HaveCommand("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string readme = ReadFile(SourceDir + "/README.md");
  const std::string begin = "<!-- sample-session:begin -->\n```\n";
  const std::string end = "```\n<!-- sample-session:end -->";
  size_t from = readme.find(begin);
  ASSERT_NE(from, std::string::npos) << "README.md lost its sample-session markers";
  from += begin.size();
  size_t to = readme.find(end, from);
  ASSERT_NE(to, std::string::npos);
  std::string in_readme = readme.substr(from, to - from);

  ShellRun fresh = RunCaptured(ShellQuote(SourceDir + "/tools/sample_session.sh") + " --binary " +
                               ShellQuote(KestovanBinary()));
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(MaskRunFigures(in_readme), MaskRunFigures(fresh.out))
      << "the README's sample session is stale: run tools/sample_session.sh --update";
  // The session shows what it is there to show.
  for (const char* line : {"Branded OK: GAMES.ZIP", "Not a .ZIP file: docs/old/NOTES.ZIP",
                           "(OLD)", "2024-05-17 00:00:00  zips/GAMES.ZIP",
                           "No files branded! There were problems in 1 file."}) {
    SCOPED_TRACE(line);
    EXPECT_NE(fresh.out.find(line), std::string::npos);
  }
}

TEST(DocsTest, MaskingHidesOnlyTheRunFigures) {
  EXPECT_EQ(MaskRunFigures("2 new files (0 Mb) branded in 0.04 seconds. [50 files/s 12 kb/s]"),
            "2 new files (0 Mb) branded in #.## seconds. [# files/s # kb/s]");
  EXPECT_EQ(MaskRunFigures("*** Kestovan v1.11 Ran at Tue Mar 01 09:05:07 1994\n"),
            "*** Kestovan v1.11 Ran at <date>\n");
  EXPECT_EQ(MaskRunFigures("2 new files (3 Mb)"), "2 new files (3 Mb)");
}

TEST(DocsTest, ExampleCommentFileLoads) {
  std::string comment = ReadFile(SourceDir + "/examples/KESTOVAN.CMT");
  ASSERT_FALSE(comment.empty());
  EXPECT_LE(comment.size(), 8192u);
  EXPECT_EQ(comment.find(std::string("PK\x05\x06", 4)), std::string::npos);
  EXPECT_EQ(comment.find('\0'), std::string::npos) << "a NUL byte would end the comment early";
  EXPECT_NE(comment.find('\xC9'), std::string::npos) << "no code page 437 box corner";
  EXPECT_NE(comment.find("\r\n"), std::string::npos);
  EXPECT_EQ(comment.substr(comment.size() - 2), "\r\n");

  // The program takes it, and an archive branded with it reads back clean.
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", comment);
  ASSERT_EQ(RunShell("cd " + ShellQuote(dir.path()) +
                     " && python3 -c \"import zipfile; zipfile.ZipFile('A.ZIP','w').writestr('a','a')\""),
            0);
  ProgramRun run = RunProgram({KestovanBinary(), "/V"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find("ERROR:"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Branded OK: A.ZIP"), std::string::npos) << run.err;
  std::string archive = ReadFile(dir / "A.ZIP");
  ASSERT_GE(archive.size(), comment.size());
  EXPECT_EQ(archive.substr(archive.size() - comment.size()), comment);
  EXPECT_EQ(RunShell("cd " + ShellQuote(dir.path()) +
                     " && python3 -c \"import sys, zipfile; z = zipfile.ZipFile('A.ZIP'); "
                     "sys.exit(z.testzip() is not None or z.comment != open('KESTOVAN.CMT','rb').read())\""),
            0);
}

}  // namespace
