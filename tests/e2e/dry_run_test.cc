// The dry run over a tree with every outcome a real disk gives: it
// predicts the lines the real run then writes, in its own words, and
// leaves the tree as it was to the byte and the nanosecond.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/child.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

const char Comment[] = "Seen before it is branded\r\n";

// The bytes of a file, read without moving its access time.
std::string ReadKeepingAccessTime(const std::string& path) {
  int file = open(path.c_str(), O_RDONLY | O_NOATIME);
  EXPECT_GE(file, 0) << path;
  std::string bytes = ReadRest(file);
  close(file);
  return bytes;
}

// Every entry of the tree: its kind, bytes, length, mode, last-write and
// change times, and for archives the access time too.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    std::string relative = pending.back();
    pending.pop_back();
    std::string path = root + relative;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) continue;
    while (dirent* entry = readdir(directory)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = relative + "/" + name;
      struct stat status;
      if (lstat((root + child).c_str(), &status) != 0) continue;
      std::string facts = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) +
                          " m" + std::to_string(status.st_mtim.tv_sec) + "." +
                          std::to_string(status.st_mtim.tv_nsec) + " c" +
                          std::to_string(status.st_ctim.tv_sec) + "." +
                          std::to_string(status.st_ctim.tv_nsec);
      if (S_ISDIR(status.st_mode)) {
        pending.push_back(child);
      } else if (name.size() > 4 && name.substr(name.size() - 4) == ".ZIP") {
        // The archives' access times too; the comment file is read as in
        // every run.
        facts += " a" + std::to_string(status.st_atim.tv_sec) + "." +
                 std::to_string(status.st_atim.tv_nsec) + " " +
                 ReadKeepingAccessTime(root + child);
      } else {
        facts += " " + ReadFile(root + child);
      }
      entries[child] = facts;
    }
    closedir(directory);
  }
  return entries;
}

// The tree: one archive per outcome. GOOD.ZIP and JUNK.ZIP branded,
// RO.ZIP read-only (access denied without /I), LOCKED.ZIP locked by this
// process (access denied), NOTZIP.ZIP not a zip, FAR.ZIP's end record out
// of reach, BIG.ZIP rewritten past the file size limit the runs get, and
// SHUT a directory that cannot be listed. The runs are made as nobody
// (for whom SHUT stays shut also when the tests run as root).
class DryRunTree {
 public:
  DryRunTree() {
    root_ = dir_ / "tree";
    MakeDirectory(root_);
    MakeDirectory(root_ + "/SUB");
    WriteFile(root_ + "/KESTOVAN.CMT", Comment);
    WriteFile(Path("GOOD.ZIP"), BuildZip({{"a.txt", "alpha"}}, "old"));
    WriteFile(Path("SUB/JUNK.ZIP"), BuildZip({{"j.txt", "juliet"}}, "") + "trailing");
    WriteFile(Path("SUB/RO.ZIP"), BuildZip({{"b.txt", "bravo"}}, ""));
    WriteFile(Path("SUB/LOCKED.ZIP"), BuildZip({{"l.txt", "lima"}}, ""));
    WriteFile(Path("SUB/NOTZIP.ZIP"), "no archive here\n");
    WriteFile(Path("FAR.ZIP"), BuildZip({{"c.txt", "charlie"}}, std::string(30000, 'x')));
    WriteFile(Path("BIG.ZIP"), BuildZip({{"d.bin", std::string(600000, 'd')}}, ""));
    EXPECT_EQ(0, RunShell("cd " + ShellQuote(root_) +
                          " && touch -d '2001-05-17 14:37:10.5' *.ZIP SUB/*.ZIP && touch -a -d "
                          "'2001-05-16 10:00' *.ZIP SUB/*.ZIP"));
    MakeDirectory(root_ + "/SHUT");
    WriteFile(Path("SHUT/IN.ZIP"), BuildZip({{"s.txt", "sierra"}}, "old"));
    EXPECT_TRUE(GiveTreeToNobody(dir_.path()));
    chmod(Path("SUB/RO.ZIP").c_str(), 0444);
    chmod(Path("SHUT").c_str(), 0);
    lock_ = open(Path("SUB/LOCKED.ZIP").c_str(), O_RDONLY);
    EXPECT_EQ(0, flock(lock_, LOCK_EX));
  }
  ~DryRunTree() { close(lock_); }

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

 private:
  TempDir dir_;
  std::string root_;
  int lock_ = -1;
};

ProgramRun RunLimited(const DryRunTree& tree, const std::vector<std::string>& args) {
  std::vector<std::string> full = {"/bin/sh", "-c", "ulimit -f 256 && exec \"$0\" \"$@\"",
                                   KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  LaunchOptions options;
  options.directory = tree.Root();
  options.extra_environment = {"NO_COLOR=1"};
  options.as_nobody = true;
  return RunProgram(full, options);
}

// The log from the header on, the timings taken out and the dry run's
// words put back to a run's.
std::vector<std::string> Comparable(const std::string& log, bool dry) {
  std::vector<std::string> lines;
  bool started = false;
  for (std::string line : SplitLines(log, "\r\n")) {
    if (line.find("ZIP files. Comment from") != std::string::npos) started = true;
    if (!started) continue;
    if (dry) {
      EXPECT_EQ(std::string::npos, line.find("Branded OK")) << line;
      for (auto [from, to] : {std::pair<std::string, std::string>{"Dry run: ", ""},
                              {"Would be branded:", "Branded OK:"},
                              {"would be branded in", "branded in"}}) {
        size_t at = line.find(from);
        if (at != std::string::npos) line.replace(at, from.size(), to);
      }
    }
    size_t timing = line.find(" in ");
    if (line.find("branded in") != std::string::npos) line = line.substr(0, timing);
    // The header's mark type comes from the probe, which a dry run does
    // not make.
    size_t old = line.find(" (OLD)");
    if (old != std::string::npos) line.erase(old, 6);
    lines.push_back(line);
  }
  return lines;
}

TEST(DryRunEndToEnd, PredictsTheRealRunAndLeavesTheTreeAsItWas) {
  for (bool verbose : {true, false}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    DryRunTree tree;
    std::map<std::string, std::string> before = Snapshot(tree.Root());
    std::vector<std::string> args = {"--dry-run"};
    if (verbose) args.push_back("/V");
    ProgramRun dry = RunLimited(tree, args);
    EXPECT_EQ(0, dry.exit_code);
    std::map<std::string, std::string> after = Snapshot(tree.Root());
    for (const auto& [name, facts] : before) {
      EXPECT_EQ(facts.substr(0, 200), after[name].substr(0, 200)) << name;
    }
    EXPECT_EQ(before.size(), after.size());
    EXPECT_FALSE(FileExists(tree.Path("Kestovan.TMP")));
    EXPECT_NE(std::string::npos, dry.out.find("\r\r\nDry run: Processing new ZIP files.")) << dry.out;
    EXPECT_NE(std::string::npos, dry.err.find("Dry run: Processing new ZIP files.")) << dry.err;

    ProgramRun real = RunLimited(tree, verbose ? std::vector<std::string>{"/V"}
                                               : std::vector<std::string>{});
    std::vector<std::string> predicted = Comparable(dry.out, true);
    std::vector<std::string> happened = Comparable(real.out, false);
    std::string both = "dry run:\n" + dry.out + "\nreal run:\n" + real.out;
    EXPECT_EQ(happened, predicted) << both;
    for (const char* line : {"Access denied:\tSUB/RO.ZIP", "Access denied:\tSUB/LOCKED.ZIP",
                             "Not a .ZIP file:\tSUB/NOTZIP.ZIP", "Comment header not found:\tFAR.ZIP",
                             "Could not write to:\tBIG.ZIP", "Could not read directory:\tSHUT/"}) {
      EXPECT_NE(std::string::npos, real.out.find(line)) << both;
    }
    EXPECT_EQ(verbose, real.out.find("Branded OK:\tSUB/JUNK.ZIP") != std::string::npos) << both;
    EXPECT_EQ(Comment, PythonZipComment(tree.Path("GOOD.ZIP")));
  }
}

TEST(DryRunEndToEnd, WithIgnoreAttribTheReadOnlyArchiveWouldBeBranded) {
  DryRunTree tree;
  ProgramRun dry = RunProgram({KestovanBinary(), "--dry-run", "/I", "/V"}, tree.Root(), {"NO_COLOR=1"});
  EXPECT_NE(std::string::npos, dry.out.find("Would be branded:\tSUB/RO.ZIP")) << dry.out;
  struct stat status;
  ASSERT_EQ(0, stat(tree.Path("SUB/RO.ZIP").c_str(), &status));
  EXPECT_EQ(0444u, status.st_mode & 0777);
}

TEST(DryRunEndToEnd, NothingToBrandSaysSoInItsOwnWords) {
  TempDir dir;
  WriteFile(dir / "KESTOVAN.CMT", Comment);
  ProgramRun dry = RunProgram({KestovanBinary(), "--dry-run"}, dir.path(), {"NO_COLOR=1"});
  EXPECT_NE(std::string::npos, dry.err.find("No files would be branded!")) << dry.err;
}

TEST(DryRunEndToEnd, LongOptionsThatExcludeOneAnotherStopTheRun) {
  DryRunTree tree;
  std::string before = ReadFile(tree.Path("GOOD.ZIP"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "--journal", "j"},
        std::vector<std::string>{"--journal=j", "--undo", "j"}}) {
    std::vector<std::string> full = {KestovanBinary()};
    full.insert(full.end(), args.begin(), args.end());
    ProgramRun run = RunProgram(full, tree.Root(), {"NO_COLOR=1"});
    EXPECT_NE(std::string::npos, run.out.find("ERROR: These switches exclude one another:"))
        << run.out;
  }
  ProgramRun missing = RunProgram({KestovanBinary(), "--journal"}, tree.Root(), {"NO_COLOR=1"});
  EXPECT_NE(std::string::npos, missing.out.find("ERROR: Needs a file name: --journal"))
      << missing.out;
  EXPECT_EQ(before, ReadFile(tree.Path("GOOD.ZIP")));
  EXPECT_FALSE(FileExists(tree.Path("j")));
}

}  // namespace
