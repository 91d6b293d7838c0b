// The dry run over a tree with every outcome a real disk gives: it
// predicts the lines the real run then writes, in its own words, and
// leaves the tree as it was to the byte and the nanosecond.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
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
                 std::to_string(status.st_atim.tv_nsec) + " " + ReadKeepingAccessTime(root + child);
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
    EXPECT_NE(std::string::npos, dry.out.find("\r\r\nDry run: Processing new ZIP files."))
        << dry.out;
    EXPECT_NE(std::string::npos, dry.err.find("Dry run: Processing new ZIP files.")) << dry.err;

    ProgramRun real =
        RunLimited(tree, verbose ? std::vector<std::string>{"/V"} : std::vector<std::string>{});
    std::vector<std::string> predicted = Comparable(dry.out, true);
    std::vector<std::string> happened = Comparable(real.out, false);
    std::string both = "dry run:\n" + dry.out + "\nreal run:\n" + real.out;
    EXPECT_EQ(happened, predicted) << both;
    for (const char* line :
         {"Access denied:\tSUB/RO.ZIP", "Access denied:\tSUB/LOCKED.ZIP",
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
  ProgramRun dry =
      RunProgram({KestovanBinary(), "--dry-run", "/I", "/V"}, tree.Root(), {"NO_COLOR=1"});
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

// The log of a dry run and of the real run after it, as Comparable gives
// them, with the args given to both in a run of the tree at root.
struct RunPair {
  ProgramRun dry;
  ProgramRun real;
  std::string Both() const { return "dry run:\n" + dry.out + "\nreal run:\n" + real.out; }
};

RunPair DryThenReal(const std::string& root, const std::vector<std::string>& args, bool as_nobody) {
  LaunchOptions options;
  options.directory = root;
  options.extra_environment = {"NO_COLOR=1"};
  options.as_nobody = as_nobody;
  std::vector<std::string> dry = {KestovanBinary(), "--dry-run"};
  dry.insert(dry.end(), args.begin(), args.end());
  std::vector<std::string> real = {KestovanBinary()};
  real.insert(real.end(), args.begin(), args.end());
  RunPair pair;
  pair.dry = RunProgram(dry, options);
  pair.real = RunProgram(real, options);
  return pair;
}

void ExpectPredicted(const RunPair& pair) {
  EXPECT_EQ(Comparable(pair.real.out, false), Comparable(pair.dry.out, true)) << pair.Both();
}

std::string WriteTime(const std::string& path) {
  struct stat status;
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

// A group-writable upload area: an archive that root owns and anyone may
// write, branded by another user. Only its owner may set its time, so the
// rewrite would leave it with the time of the run, unmarked (or with /T
// not as it was): it is left alone, and the dry run says so too.
TEST(DryRunEndToEnd, AnArchiveWhoseTimeThisUserMayNotSetIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own the archive that another user writes";
  for (const char* extra : {"", "/T", "--jobs=4"}) {
    SCOPED_TRACE(*extra != '\0' ? extra : "with the mark");
    TempDir dir;
    std::string root = dir / "upload";
    MakeDirectory(root);
    WriteFile(root + "/KESTOVAN.CMT", Comment);
    WriteFile(root + "/mine.zip", BuildZip({{"m.txt", "mike"}}, "old"));
    std::string theirs = BuildZip({{"t.txt", "tango"}}, "old");
    WriteFile(root + "/theirs.zip", theirs);
    ASSERT_EQ(0, RunShell("touch -d '2020-05-05 12:34:56.789' " + ShellQuote(root) + "/*.zip"));
    ASSERT_TRUE(GiveTreeToNobody(dir.path()));
    ASSERT_EQ(0, chown((root + "/theirs.zip").c_str(), 0, 0));
    ASSERT_EQ(0, chmod((root + "/theirs.zip").c_str(), 0666));
    std::string time_before = WriteTime(root + "/theirs.zip");

    std::vector<std::string> args = {"/V"};
    if (*extra != '\0') args.push_back(extra);
    RunPair pair = DryThenReal(root, args, true);
    ExpectPredicted(pair);
    for (const ProgramRun* run : {&pair.dry, &pair.real}) {
      EXPECT_NE(std::string::npos,
                run->out.find("Access denied:\ttheirs.zip (this user may not set its time)\r\n"))
          << pair.Both();
      EXPECT_NE(std::string::npos, run->err.find("Access denied: theirs.zip\n")) << run->err;
    }
    EXPECT_NE(std::string::npos, pair.real.out.find("Branded OK:\tmine.zip")) << pair.Both();
    EXPECT_TRUE(ReadFile(root + "/theirs.zip") == theirs);
    EXPECT_EQ(time_before, WriteTime(root + "/theirs.zip"));
  }
}

// Two names of one archive: the serial run brands the first and passes
// the second by as marked, and so does its dry run. With /R both names
// are branded, and with /T no mark passes the second by.
TEST(DryRunEndToEnd, ASecondNameOfAnArchiveIsPassedByAsTheRunPassesIt) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"/V"}, std::vector<std::string>{"/V", "/R"},
        std::vector<std::string>{"/V", "/T"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : args.empty() ? "quiet" : "/V");
    TempDir dir;
    MakeDirectory(dir / "t");
    MakeDirectory(dir / "t/sub");
    WriteFile(dir / "t/KESTOVAN.CMT", Comment);
    WriteFile(dir / "t/a.zip", BuildZip({{"a.txt", "alpha"}}, "old"));
    ASSERT_EQ(0, link((dir / "t/a.zip").c_str(), (dir / "t/b.zip").c_str()));
    ASSERT_EQ(0, link((dir / "t/a.zip").c_str(), (dir / "t/sub/c.zip").c_str()));
    RunPair pair = DryThenReal(dir / "t", args, false);
    ExpectPredicted(pair);
    std::string expected = args.size() > 1 ? "\r3 files (" : "\r1 new file (";
    EXPECT_NE(std::string::npos, pair.dry.out.find(expected)) << pair.Both();
  }
}

// Flags that refuse every open for writing, root's too: the dry run reads
// them as the real run's open meets them.
TEST(DryRunEndToEnd, ImmutableAndAppendOnlyArchivesAreAccessDenied) {
  TempDir dir;
  std::string root = dir / "flags";
  MakeDirectory(root);
  WriteFile(root + "/KESTOVAN.CMT", Comment);
  WriteFile(root + "/APPEND.ZIP", BuildZip({{"a.txt", "alpha"}}, "old"));
  WriteFile(root + "/FIXED.ZIP", BuildZip({{"f.txt", "foxtrot"}}, "old"));
  WriteFile(root + "/FREE.ZIP", BuildZip({{"g.txt", "golf"}}, "old"));
  if (RunShell("command -v chattr >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chattr on this host";
  if (RunShell("chattr +a " + ShellQuote(root + "/APPEND.ZIP") + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "file flags cannot be set here (needs root and a file system with them, "
                    "such as ext4; the temp folder is taken from TMPDIR)";
  }
  // The flags go again before the folder is removed.
  struct Unflag {
    std::string root;
    ~Unflag() { RunShell("chattr -ia " + ShellQuote(root) + "/*.ZIP 2>/dev/null"); }
  } unflag{root};
  ASSERT_EQ(0, RunShell("chattr +i " + ShellQuote(root + "/FIXED.ZIP")));
  std::string append_before = ReadFile(root + "/APPEND.ZIP");
  std::string fixed_before = ReadFile(root + "/FIXED.ZIP");
  RunPair pair = DryThenReal(root, {"/V"}, false);
  ExpectPredicted(pair);
  for (const ProgramRun* run : {&pair.dry, &pair.real}) {
    EXPECT_NE(std::string::npos, run->out.find("Access denied:\tAPPEND.ZIP\r\n")) << pair.Both();
    EXPECT_NE(std::string::npos, run->out.find("Access denied:\tFIXED.ZIP\r\n")) << pair.Both();
  }
  EXPECT_NE(std::string::npos, pair.real.out.find("Branded OK:\tFREE.ZIP")) << pair.Both();
  EXPECT_TRUE(ReadFile(root + "/APPEND.ZIP") == append_before);
  EXPECT_TRUE(ReadFile(root + "/FIXED.ZIP") == fixed_before);
}

// A full disk: an archive that would need a block more than the file
// system has free is "Could not write to" in the dry run as in the run
// (whose rollback leaves it as it was), while one whose new record fits
// its last block is branded in both.
TEST(DryRunEndToEnd, AnArchiveThatWouldGrowPastTheFreeSpaceCouldNotBeWritten) {
  if (RunShell("command -v unshare >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no unshare on this host";
  }
  if (RunShell("unshare -m --propagation private true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no private mount namespace here (needs root): a full disk not tried";
  }
  TempDir dir;
  MakeDirectory(dir / "source");
  std::string comment(300, 'c');
  WriteFile(dir / "source/KESTOVAN.CMT", comment);
  // GROW.ZIP ends 100 bytes short of a block, so the longer comment needs
  // a new one; FITS.ZIP has room for it in its last block.
  std::string grow = BuildZip({{"g.bin", std::string(8000, 'g')}}, "");
  grow = BuildZip({{"g.bin", std::string(8000 + 8192 - 100 - grow.size(), 'g')}}, "");
  ASSERT_EQ(8192u - 100u, grow.size());
  std::string fits = BuildZip({{"f.bin", std::string(100, 'f')}}, "");
  WriteFile(dir / "source/GROW.ZIP", grow);
  WriteFile(dir / "source/FITS.ZIP", fits);
  MakeDirectory(dir / "mount");
  // A 64 KiB tmpfs, filled from source, then to the last block.
  std::string script =
      "set -e; mount -t tmpfs -o size=64k tmpfs \"$1\"; cp -a \"$2\"/. \"$1\"/; "
      "dd if=/dev/zero of=\"$1/fill\" bs=4096 2>/dev/null || true; cd \"$1\"; set +e; "
      "NO_COLOR=1 \"$3\" --dry-run /V >\"$4/dry.out\" 2>/dev/null; "
      "NO_COLOR=1 \"$3\" /V >\"$4/real.out\" 2>/dev/null; "
      "cmp -s GROW.ZIP \"$2/GROW.ZIP\" || echo GROW.ZIP >\"$4/changed\"";
  std::string command = "unshare -m --propagation private sh -c " + ShellQuote(script) + " sh " +
                        ShellQuote(dir / "mount") + " " + ShellQuote(dir / "source") + " " +
                        ShellQuote(KestovanBinary()) + " " + ShellQuote(dir.path());
  // Only a refused mount is a reason not to try; once it mounts, every
  // later step of the script must work.
  if (RunShell("unshare -m --propagation private mount -t tmpfs -o size=64k tmpfs " +
               ShellQuote(dir / "mount") + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here: a full disk not tried";
  }
  ASSERT_EQ(0, RunShell(command)) << "the full disk's script failed";
  RunPair pair;
  pair.dry.out = ReadFile(dir / "dry.out");
  pair.real.out = ReadFile(dir / "real.out");
  ExpectPredicted(pair);
  for (const ProgramRun* run : {&pair.dry, &pair.real}) {
    EXPECT_NE(std::string::npos, run->out.find("Could not write to:\tGROW.ZIP\r\n")) << pair.Both();
  }
  EXPECT_NE(std::string::npos, pair.real.out.find("Branded OK:\tFITS.ZIP")) << pair.Both();
  EXPECT_FALSE(FileExists(dir / "changed"));
}

// Entries whose paths do not fit the path buffers are passed by with a
// line each, in the serial walk and the parallel one alike, and count as
// other errors.
TEST(DryRunEndToEnd, EntriesTooLongForThePathBuffersGetALine) {
  TempDir dir;
  std::string root = dir / "deep";
  MakeDirectory(root);
  WriteFile(root + "/KESTOVAN.CMT", Comment);
  const std::string level(24, 'n');
  // Run from root, whose prefix is "./": the deepest level whose searches
  // fit, and an archive name that does not fit behind it.
  int deepest = (PATH_MAX - 2 - static_cast<int>(sizeof "*.zip")) / 25;
  std::string long_name(PATH_MAX - 2 - deepest * 25 + 10, 'L');
  long_name += ".zip";
  WriteFile(dir / "archive", BuildZip({{"d.txt", "delta"}}, ""));
  std::string archive = ShellQuote(dir / "archive");
  std::string script = "cd " + ShellQuote(root) + " && i=0; while [ $i -lt 300 ]; do i=$((i+1)); " +
                       "mkdir " + level + " && cd -P " + level + " || exit 1; " + "if [ $i -eq " +
                       std::to_string(deepest) + " ]; then cp " + archive + " s.zip; cp " +
                       archive + " " + long_name + "; fi; done; cp " + archive + " deep.zip";
  ASSERT_EQ(0, RunShell(script));

  std::string shown_prefix;
  for (int i = 0; i < deepest; ++i) shown_prefix += level + "/";
  // With /R every run brands s.zip again, so that each sees the same tree.
  std::map<bool, std::vector<std::string>> serial_lines;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    for (bool dry : {true, false}) {
      std::vector<std::string> args = {KestovanBinary(), "/R", "--exit-codes", "--jobs", jobs};
      if (dry) args.push_back("--dry-run");
      ProgramRun run = RunProgram(args, root, {"NO_COLOR=1"});
      EXPECT_NE(0, run.exit_code);
      // As much of each name as fits a path buffer.
      size_t room = PATH_MAX - 1 - 2 - deepest * 25;
      for (const std::string& line :
           {"Path too long:\t" + shown_prefix + long_name.substr(0, room) + "\r\n",
            "Path too long:\t" + shown_prefix + level.substr(0, room) + "\r\n",
            std::string("(2 other errors)")}) {
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
      }
      EXPECT_EQ(std::string::npos, run.out.find("deep.zip")) << run.out;
      std::vector<std::string> lines = Comparable(run.out, dry);
      if (std::string(jobs) == "1") {
        serial_lines[dry] = lines;
      } else {
        EXPECT_EQ(serial_lines[dry], lines);
      }
    }
  }
}

}  // namespace
