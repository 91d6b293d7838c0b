// The documents that ship with the program stay true to it: the manual page
// lints clean, the README's commands are the ones CI runs, its sample
// session is what the program prints today, and the example comment loads.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cctype>
#include <regex>
#include <string>

#include "support/archive.h"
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
  ShellRun lint = RunCaptured("mandoc -T lint -W warning " + ShellQuote(page));
  EXPECT_EQ(lint.status, 0) << "mandoc is missing or refuses the page";
  EXPECT_EQ(lint.out + lint.err, "");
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
            "cmake -S . -B build -G Ninja && cmake --build build --target demo");
}

// A newcomer reads how to build, then how to run it on their own archives,
// then how to test; and every command line of the README that runs the
// program names its comment file (or copies one where it runs), so that
// it works as written from any folder.
TEST(DocsTest, ReadmeRunsBeforeItTestsAndEveryExampleNamesItsComment) {
  std::string readme = ReadFile(SourceDir + "/README.md");
  size_t build = readme.find("\n## Build and run\n");
  size_t quick = readme.find("\n## Quick start\n");
  size_t tests = readme.find("\n## Run the tests\n");
  ASSERT_NE(tests, std::string::npos);
  EXPECT_LT(build, quick);
  EXPECT_LT(quick, tests);
  EXPECT_EQ(readme.find("\n## ", build + 1), quick)
      << "a section between Build and run and Quick start";
  EXPECT_LT(readme.find("KESTOVAN.CMT` in the current directory, then in the program's own"),
            build);

  const std::regex runs(R"((^|&& |\$ )kestovan )");
  std::string previous;
  int examples = 0;
  size_t at = 0;
  while (at < readme.size()) {
    size_t end = readme.find('\n', at);
    if (end == std::string::npos) end = readme.size();
    std::string line = readme.substr(at, end - at);
    at = end + 1;
    size_t text = line.find_first_not_of(' ');
    bool code = text != std::string::npos && (text >= 4 || line.compare(0, 2, "$ ") == 0);
    if (!code) {
      previous.clear();
      continue;
    }
    std::string command = line.substr(text);
    if (std::regex_search(command, runs)) {
      ++examples;
      std::string lower = command;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // An undo, a strip and a list need no comment file.
      bool named =
          lower.find(".cmt") != std::string::npos || lower.find("--undo") != std::string::npos ||
          lower.find("--strip") != std::string::npos || lower.find("--list") != std::string::npos;
      bool copied = previous.find("cp ") != std::string::npos &&
                    previous.find("KESTOVAN.CMT") != std::string::npos;
      EXPECT_TRUE(named || copied) << "names no comment file: " << command;
    }
    previous = command;
  }
  EXPECT_GE(examples, 10);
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
  for (const char* line : {"Branded OK: GAMES.ZIP", "Not a .ZIP file: docs/old/NOTES.ZIP", "(OLD)",
                           "2024-05-17 00:00:00  zips/GAMES.ZIP",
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
  ASSERT_EQ(
      RunShell("cd " + ShellQuote(dir.path()) +
               " && python3 -c \"import zipfile; zipfile.ZipFile('A.ZIP','w').writestr('a','a')\""),
      0);
  ProgramRun run = RunProgram({KestovanBinary(), "/V"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find("ERROR:"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Branded OK: A.ZIP"), std::string::npos) << run.err;
  std::string archive = ReadFile(dir / "A.ZIP");
  ASSERT_GE(archive.size(), comment.size());
  EXPECT_EQ(archive.substr(archive.size() - comment.size()), comment);
  EXPECT_EQ(
      RunShell(
          "cd " + ShellQuote(dir.path()) +
          " && python3 -c \"import sys, zipfile; z = zipfile.ZipFile('A.ZIP'); "
          "sys.exit(z.testzip() is not None or z.comment != open('KESTOVAN.CMT','rb').read())\""),
      0);
}

// The builds below configure the project afresh in a temp folder; they
// check the build and the package, not memory, so the sanitizer suite
// leaves them out.
#ifndef SANITIZER_BUILD

// Files below the checkout changed since the marker file, build folders
// and the repository's own records left out.
std::string ChangedInCheckout(const std::string& marker) {
  return ShellOutput("cd " + ShellQuote(SourceDir) +
                     " && find . \\( -name 'build*' -o -name .git \\) -prune -o -newer " +
                     ShellQuote(marker) + " -print");
}

// The README's first command, with GoogleTest out of reach: it builds the
// program and brands the demo tree, and the second run passes the marked
// archives by. Nothing is written into the checkout.
TEST(DocsTest, FirstCommandNeedsNoGoogleTestAndWritesOnlyItsBuildFolder) {
  TempDir dir;
  std::string build = dir / "build";
  WriteFile(dir / "marker", "");
  std::string configure = "cmake -S " + ShellQuote(SourceDir) + " -B " + ShellQuote(build) +
                          " -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";
  ShellRun configured = RunCaptured(configure);
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  std::string demo = "cmake --build " + ShellQuote(build) + " --target demo -j4";
  ShellRun first = RunCaptured(demo);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // Ninja gives the demo the terminal; here that is a pipe, and the
  // action log still goes to build/demo.log, not into what is shown.
  std::string shown = first.out + first.err;
  EXPECT_EQ(shown.find("Arguments passed:"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\r'), std::string::npos) << shown;
  std::string log = ReadFile(build + "/demo.log");
  EXPECT_NE(log.find("Arguments passed: demo demo/KESTOVAN.CMT /V \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Branded OK:\tGAMES.ZIP\r\n"), std::string::npos) << log;
  for (const char* line :
       {"Kestovan v1.11", "Comment from demo/KESTOVAN.CMT", "Branded OK: GAMES.ZIP",
        "Branded OK: docs/MANUAL.ZIP", "Not a .ZIP file: docs/old/NOTES.ZIP",
        "Access denied: docs/old/ARCHIVE.ZIP", "2 new files"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
  }
  std::string comment = ReadFile(SourceDir + "/examples/KESTOVAN.CMT");
  EXPECT_EQ(PythonZipComment(build + "/demo/GAMES.ZIP"), comment);
  EXPECT_TRUE(UnzipTestPasses(build + "/demo/docs/MANUAL.ZIP"));

  ShellRun second = RunCaptured(demo);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  shown = second.out + second.err;
  EXPECT_NE(shown.find("No files branded!"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Branded OK"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Arguments passed:"), std::string::npos) << shown;
  // The second run's log is added to the first one's.
  std::string both = ReadFile(build + "/demo.log");
  EXPECT_EQ(both.substr(0, log.size()), log);
  EXPECT_NE(both.find("Arguments passed: demo demo/KESTOVAN.CMT /V", log.size()), std::string::npos)
      << both;

  EXPECT_EQ(ChangedInCheckout(dir / "marker"), "");
}

// `cpack -G DEB` gives a package a user can install: the program, the
// compressed manual page, the fields, and a binary that runs.
TEST(DocsTest, DebianPackageInstallsARunningProgram) {
  TempDir dir;
  std::string build = dir / "build";
  ShellRun configured =
      RunCaptured("cmake -S " + ShellQuote(SourceDir) + " -B " + ShellQuote(build) +
                  " -G Ninja && cmake --build " + ShellQuote(build) + " --target kestovan -j4");
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  ShellRun packed = RunCaptured("cd " + ShellQuote(build) + " && cpack -G DEB");
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  std::string arch = ShellOutput("dpkg --print-architecture");
  if (!arch.empty() && arch.back() == '\n') arch.pop_back();
  std::string deb = build + "/kestovan_1.11_" + arch + ".deb";
  ASSERT_TRUE(FileExists(deb)) << packed.out;

  auto field = [&](const std::string& name) {
    std::string value = ShellOutput("dpkg-deb -f " + ShellQuote(deb) + " " + name);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  EXPECT_EQ(field("Package"), "kestovan");
  EXPECT_EQ(field("Version"), "1.11");
  EXPECT_EQ(field("Architecture"), arch);
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_NE(field("Depends").find("libc6"), std::string::npos) << field("Depends");
  EXPECT_EQ(field("Maintainer"), "Kestovan developers <kestovan@example.org>");
  // The whole description: the summary, then the text, each line of it
  // indented by one space, nothing joined in between.
  EXPECT_EQ(field("Description"),
            "stamp one comment into every ZIP archive of a directory tree\n"
            " Kestovan puts the same comment, such as a notice or a box with the name of\n"
            " your file area, into every ZIP archive below a directory. It changes only\n"
            " the archive comment, never the files inside, and marks each archive it\n"
            " has done so that the next run passes it by.");

  std::string files = ShellOutput("dpkg-deb -c " + ShellQuote(deb));
  for (const char* path :
       {"./usr/bin/kestovan", "./usr/share/man/man1/kestovan.1.gz",
        "./usr/share/doc/kestovan/examples/KESTOVAN.CMT", "./usr/share/doc/kestovan/copyright",
        "./usr/share/doc/kestovan/changelog.gz",
        "./usr/share/bash-completion/completions/kestovan"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(files.find(std::string(path) + "\n"), std::string::npos) << files;
  }

  std::string root = dir / "root";
  ASSERT_EQ(RunShell("dpkg -x " + ShellQuote(deb) + " " + ShellQuote(root)), 0);
  ShellRun version = RunCaptured(ShellQuote(root + "/usr/bin/kestovan") + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Kestovan v1.11\n");
  EXPECT_EQ(version.err, "");
  // The manual page is the one in the checkout, compressed.
  EXPECT_EQ(ShellOutput("gzip -dc " + ShellQuote(root + "/usr/share/man/man1/kestovan.1.gz")),
            ReadFile(SourceDir + "/doc/kestovan.1"));
  EXPECT_EQ(ReadFile(root + "/usr/share/bash-completion/completions/kestovan"),
            ReadFile(build + "/completion/kestovan"));
  EXPECT_EQ(ShellOutput("gzip -dc " + ShellQuote(root + "/usr/share/doc/kestovan/changelog.gz") +
                        " | dpkg-parsechangelog -l- -S Version"),
            "1.11\n");

  // lintian finds no error in it. The warnings it may still give are
  // listed in the README.
  if (!HaveCommand("lintian"))
    GTEST_SKIP() << "lintian is not installed; the package is not linted";
  ShellRun lint = RunCaptured("lintian --no-tag-display-limit " + ShellQuote(deb));
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out << lint.err;
}

#endif  // SANITIZER_BUILD

}  // namespace
