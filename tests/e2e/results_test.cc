// Result lines, counters and the summary of whole runs over a real tree
// holding one archive of every outcome.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/keyboard.h"
#include "report/console.h"
#include "run/driver.h"
#include "support/archive.h"
#include "support/fault_files.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/stdout_capture.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

const char Comment[] = "Branded by the result tests\r\n";
// UTF-8 "Café.zip": the console shows it through its code page glyph, the
// log gets the bytes.
const char CafeName[] = "Caf\xC3\xA9.zip";

int Count(const std::vector<std::string>& lines, const std::string& wanted) {
  int count = 0;
  for (const std::string& line : lines) count += line == wanted ? 1 : 0;
  return count;
}

int CountMatching(const std::vector<std::string>& lines, const std::string& pattern) {
  std::regex re(pattern);
  int count = 0;
  for (const std::string& line : lines) count += std::regex_match(line, re) ? 1 : 0;
  return count;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "[" + line + "]\n";
  return text;
}

// The summary line's variable part: the time and the rates.
const char SummaryPattern[] =
    "\r?1 new file \\(0 Mb\\) branded in [0-9]+\\.[0-9][0-9] seconds\\. "
    "\\[[0-9]+ files/s [0-9]+ kb/s\\]\r?";

// A tree with one archive of each outcome a real file system gives:
//   GOOD.ZIP        branded
//   SUB/RO.ZIP      read-only, no /I: access denied
//   SUB/Café.zip    not a zip
//   FAR.ZIP         end record behind a 30000-byte comment, beyond reach
//   BIG.ZIP         600 kB, rewritten past a file size limit when one is set
class ResultTree {
 public:
  ResultTree() {
    root_ = dir_ / "tree";
    MakeDirectory(root_);
    MakeDirectory(root_ + "/SUB");
    WriteFile(root_ + "/KESTOVAN.CMT", Comment);
    Put("GOOD.ZIP", BuildZip({{"a.txt", "alpha"}}, "old"));
    Put("SUB/RO.ZIP", BuildZip({{"b.txt", "bravo"}}, ""));
    Put(std::string("SUB/") + CafeName, "no archive here, just text\n");
    Put("FAR.ZIP", BuildZip({{"c.txt", "charlie"}}, std::string(30000, 'x')));
    Put("BIG.ZIP", BuildZip({{"d.bin", std::string(600000, 'd')}}, ""));
    // Fixed noon stamps: no time of day the run could take for a mark.
    EXPECT_EQ(0, RunShell("cd " + ShellQuote(root_) +
                          " && touch -t 200105171437.10 GOOD.ZIP FAR.ZIP BIG.ZIP SUB/*"));
    chmod((root_ + "/SUB/RO.ZIP").c_str(), 0444);
  }

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  const std::string& Original(const std::string& relative) const {
    for (const auto& [name, bytes] : originals_) {
      if (name == relative) return bytes;
    }
    static const std::string none;
    return none;
  }
  // Every archive but the branded one is byte for byte as built.
  void ExpectFailuresUntouched(const std::vector<std::string>& failed) const {
    for (const std::string& name : failed) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Original(name), ReadFile(Path(name)));
    }
  }

 private:
  void Put(const std::string& relative, const std::string& bytes) {
    WriteFile(Path(relative), bytes);
    originals_.push_back({relative, bytes});
  }

  TempDir dir_;
  std::string root_;
  std::vector<std::pair<std::string, std::string>> originals_;
};

// Runs the program in the tree's root under a file size limit that the
// 600 kB archive's rewrite passes (the shell counts the limit in blocks of
// 512 or 1024 bytes; either way it lies between the small archives and the
// big one).
ProgramRun RunLimited(const ResultTree& tree, const std::vector<std::string>& args) {
  std::vector<std::string> full = {"/bin/sh", "-c", "ulimit -f 256 && exec \"$0\" \"$@\"",
                                   KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  return RunProgram(full, tree.Root(), {"NO_COLOR=1"});
}

struct Expected {
  std::string text;
  std::string name;  // display name
};

std::vector<Expected> Failures(const std::string& prefix) {
  return {
      {"Access denied", prefix + "SUB/RO.ZIP"},
      {"Not a .ZIP file", prefix + "SUB/" + CafeName},
      {"Comment header not found", prefix + "FAR.ZIP"},
      {"Could not write to", prefix + "BIG.ZIP"},
  };
}

void ExpectRun(const ProgramRun& run, const std::string& prefix, bool verbose) {
  EXPECT_EQ(0, run.exit_code);
  std::vector<std::string> rows = SplitLines(run.err, "\n");
  std::vector<std::string> log = SplitLines(run.out, "\r\n");
  SCOPED_TRACE("console:\n" + Joined(rows) + "log:\n" + Joined(log));

  for (const Expected& e : Failures(prefix)) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(1, Count(rows, e.text + ": " + e.name));
    EXPECT_EQ(1, Count(log, e.text + ":\t" + e.name));
  }
  EXPECT_EQ(verbose ? 1 : 0, Count(rows, "Branded OK: " + prefix + "GOOD.ZIP"));
  EXPECT_EQ(verbose ? 1 : 0, Count(log, "Branded OK:\t" + prefix + "GOOD.ZIP"));

  EXPECT_EQ(1, CountMatching(rows, SummaryPattern));
  EXPECT_EQ(1, Count(rows, "There were problems in 2 files. (2 other errors)"));
  // In the log the summary line keeps its own CR at both ends.
  EXPECT_EQ(1, CountMatching(log, std::string("\r") + SummaryPattern));
  EXPECT_EQ(1, Count(log, "There were problems in 2 files. (2 other errors)\r"));
  EXPECT_EQ(std::string::npos, run.out.find("No files branded"));
}

TEST(ResultsEndToEnd, DefaultStartDirectoryShowsFailuresOnly) {
  ResultTree tree;
  ProgramRun run = RunLimited(tree, {});
  ExpectRun(run, "", false);
  EXPECT_EQ(Comment, PythonZipComment(tree.Path("GOOD.ZIP")));
  EXPECT_TRUE(UnzipTestPasses(tree.Path("GOOD.ZIP")));
  tree.ExpectFailuresUntouched(
      {"SUB/RO.ZIP", std::string("SUB/") + CafeName, "FAR.ZIP", "BIG.ZIP"});
  struct stat status;
  ASSERT_EQ(0, stat(tree.Path("SUB/RO.ZIP").c_str(), &status));
  EXPECT_EQ(0444u, status.st_mode & 0777);
  EXPECT_TRUE(UnzipTestPasses(tree.Path("BIG.ZIP")));
}

TEST(ResultsEndToEnd, VerboseShowsTheBrandedArchiveToo) {
  ResultTree tree;
  ProgramRun run = RunLimited(tree, {"/V"});
  ExpectRun(run, "", true);
}

TEST(ResultsEndToEnd, AnAbsoluteStartDirectoryShowsItsPathAfterTheFirstSlash) {
  ResultTree tree;
  ProgramRun run = RunLimited(tree, {"-V", tree.Root()});
  ExpectRun(run, tree.Root().substr(1) + "/", true);
}

TEST(ResultsEndToEnd, NothingToBrandEndsTheNoFilesLineWithBlanks) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", Comment);
  ProgramRun run = RunProgram({KestovanBinary()}, dir.path(), {"NO_COLOR=1"});
  EXPECT_EQ(0, run.exit_code);
  std::vector<std::string> rows = SplitLines(run.err, "\n");
  EXPECT_EQ(1, Count(rows, "No files branded!")) << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("No files branded")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("There were problems")) << run.out;
}

TEST(ResultsEndToEnd, NothingBrandedButAFailureSharesTheLine) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", Comment);
  WriteFile(dir / "BAD.ZIP", "not an archive");
  ProgramRun run = RunProgram({KestovanBinary()}, dir.path(), {"NO_COLOR=1"});
  std::vector<std::string> rows = SplitLines(run.err, "\n");
  EXPECT_EQ(1, Count(rows, "Not a .ZIP file: BAD.ZIP")) << run.err;
  EXPECT_EQ(1, Count(rows, "No files branded! There were problems in 1 file. (0 other errors)"))
      << run.err;
  std::vector<std::string> log = SplitLines(run.out, "\r\n");
  EXPECT_EQ(1, Count(log, "Not a .ZIP file:\tBAD.ZIP")) << run.out;
  EXPECT_EQ(1, Count(log, "There were problems in 1 file. (0 other errors)\r")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("No files branded")) << run.out;
}

struct NoKeys : Keyboard {
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
};

// The whole program in this process, on a grid, with every outcome 0 to 5:
// the read error and the failed rewrite come from the file double.
TEST(ResultsEndToEnd, EveryOutcomeOnTheGridWithItsColor) {
  ResetRunState();
  ResultTree tree;
  // Larger than a block, so the local header has a read of its own.
  WriteFile(tree.Path("SUB/READ.ZIP"), BuildZip({{"e.txt", std::string(10000, 'e')}}, ""));
  RunShell("touch -t 200105171437.10 " + ShellQuote(tree.Path("SUB/READ.ZIP")));
  // The first read of one archive, its local header, passes and the
  // search's reads fail; every write of another fails: the two outcomes a
  // real disk will not give on demand.
  FaultFiles read_faults;
  read_faults.OnlyFile("/SUB/READ.ZIP");
  read_faults.Arm(FaultKind::Read, 2, true);
  FaultFiles files(&read_faults);
  files.OnlyFile("/BIG.ZIP");
  files.Arm(FaultKind::Write, 1, true);
  NoKeys keys;
  GridScreen grid(120, 60);
  UseFiles(&files);
  UseKeyboard(&keys);
  UseScreen(&grid);

  std::string start = tree.Root() + "/";
  std::string comment_file = tree.Path("KESTOVAN.CMT");
  const char* argv[] = {"kestovan", "/V", comment_file.c_str(), start.c_str(), nullptr};
  const char* envp[] = {nullptr};
  StdoutCapture capture;
  int exit_code = RunKestovan(4, argv, envp);
  std::string log_text = capture.Finish();
  UseScreen(nullptr);
  ResetRunState();

  EXPECT_EQ(0, exit_code);
  std::string prefix = tree.Root().substr(1) + "/";
  struct Row {
    std::string text;
    std::string name;
    unsigned char colour;
  };
  const Row rows[] = {
      {"Branded OK", prefix + "GOOD.ZIP", 0x0A},
      {"Access denied", prefix + "SUB/RO.ZIP", 0x0C},
      {"Not a .ZIP file", prefix + "SUB/" + CafeName, 0x0C},
      {"Could not read from", prefix + "SUB/READ.ZIP", 0x0C},
      {"Comment header not found", prefix + "FAR.ZIP", 0x0E},
      {"Could not write to", prefix + "BIG.ZIP", 0x0C},
  };
  std::string screen;
  for (int row = 1; row <= grid.Rows(); ++row) screen += grid.RowText(row) + "\n";
  std::vector<std::string> log = SplitLines(log_text, "\r\n");
  SCOPED_TRACE("screen:\n" + screen + "log:\n" + Joined(log));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    int found = 0;
    for (int row = 1; row <= grid.Rows(); ++row) {
      if (grid.RowText(row) != r.text + ": " + r.name) continue;
      ++found;
      EXPECT_EQ(r.colour, grid.AttributeAt(1, row));
      EXPECT_EQ(r.colour, grid.AttributeAt(static_cast<int>(r.text.size()) + 1, row));
      EXPECT_EQ(0x07, grid.AttributeAt(static_cast<int>(r.text.size()) + 3, row));
    }
    EXPECT_EQ(1, found);
    EXPECT_EQ(1, Count(log, r.text + ":\t" + r.name));
  }
  std::vector<std::string> screen_rows = SplitLines(screen, "\n");
  EXPECT_EQ(1, CountMatching(screen_rows, SummaryPattern));
  EXPECT_EQ(1, Count(screen_rows, "There were problems in 2 files. (3 other errors)"));
  EXPECT_EQ(1, CountMatching(log, std::string("\r") + SummaryPattern));
  EXPECT_EQ(1, Count(log, "There were problems in 2 files. (3 other errors)\r"));
  tree.ExpectFailuresUntouched(
      {"SUB/RO.ZIP", std::string("SUB/") + CafeName, "FAR.ZIP", "BIG.ZIP"});
  EXPECT_TRUE(UnzipTestPasses(tree.Path("SUB/READ.ZIP")));
  EXPECT_EQ(Comment, PythonZipComment(tree.Path("GOOD.ZIP")));
}

}  // namespace
