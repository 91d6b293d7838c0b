// A run kept in a journal and taken back: real archives of several
// writers branded with --journal, checked against an independent reader
// of the journal, undone, and compared with the originals to the byte and
// the nanosecond; archives changed after the run; runs and undos killed
// at random moments.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/file_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

const char Comment[] = "Branded, and kept in the journal\r\n";

int CountLines(const std::string& text, const std::string& line) {
  int count = 0;
  for (const std::string& l : SplitLines(text)) {
    std::string trimmed = l;
    while (!trimmed.empty() && trimmed.back() == '\r') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == '\r') trimmed.erase(0, 1);
    count += trimmed == line ? 1 : 0;
  }
  return count;
}

// Whether tail is what a write of into over from leaves when it stops
// anywhere: into's first bytes, then from's bytes from there on (none when
// the write reached past from's end).
bool PartlyWritten(const std::string& tail, const std::string& into, const std::string& from) {
  if (tail.size() > from.size()) {
    return tail.size() <= into.size() && into.compare(0, tail.size(), tail) == 0;
  }
  if (tail.size() != from.size()) return false;
  size_t same_start = 0;
  while (same_start < tail.size() && same_start < into.size() &&
         tail[same_start] == into[same_start]) {
    ++same_start;
  }
  size_t same_end = tail.size();
  while (same_end > 0 && tail[same_end - 1] == from[same_end - 1]) --same_end;
  return same_end <= same_start;
}

// Whether now is what a killed run or undo may leave of the archive was:
// as before, as branded, or between the two (a rewrite or its undo stopped
// before its cut or inside its write).
bool BeforeBrandedOrBetween(const std::string& now, const std::string& was) {
  size_t at = static_cast<size_t>(LastEndRecordOffset(was));
  if (now.size() < at || now.compare(0, at, was, 0, at) != 0) return false;
  std::string tail = now.substr(at);
  std::string old_tail = was.substr(at);
  std::string new_tail = WithEndComment(was, Comment).substr(at);
  return PartlyWritten(tail, new_tail, old_tail) || PartlyWritten(tail, old_tail, new_tail);
}

// A tree of real archives: several writers, old comments of 0, 1, 1000
// and 20000 bytes, Zip64 end records, trailing bytes the run cuts, a
// read-only archive (branded with /I), a subdirectory.
class JournalTree {
 public:
  // Without make, an empty place for a copy (CopyFrom).
  explicit JournalTree(bool make = true) {
    root_ = dir_ / "tree";
    if (!make) return;
    MakeDirectory(root_);
    MakeDirectory(root_ + "/SUB");
    WriteFile(root_ + "/KESTOVAN.CMT", Comment);
    std::vector<ZipEntry> entries = {{"a.txt", std::string(3000, 'a')}, {"b.txt", "bravo"}};
    WriteZipWithPython(Path("py0.zip"), entries, "");
    WriteZipWithPython(Path("py1.zip"), entries, "x");
    WriteZipWithPython(Path("SUB/py1000.zip"), entries, std::string(1000, 'm'));
    WriteZipWithPython(Path("SUB/py20000.zip"), entries, std::string(20000, 'l'));
    WriteZipWithInfoZip(Path("infozip.zip"), entries, "made by zip");
    WriteFile(Path("zip64.zip"), BuildZip64(entries, "sixty-four"));
    WriteFile(Path("junk.zip"), BuildZip(entries, "then junk") + std::string(500, '\x01'));
    WriteFile(Path("SUB/ro.zip"), BuildZip(entries, "read-only"));
    {
      TempDir staging;
      WriteFile(staging / "c.txt", std::string(5000, 'c'));
      EXPECT_EQ(0, RunShell("cd " + ShellQuote(staging.path()) + " && 7z a -tzip -bd " +
                            ShellQuote(Path("seven.zip")) + " c.txt >/dev/null"));
    }
    for (const std::string& name : Names()) {
      EXPECT_EQ(0, RunShell("touch -d '2011-04-05 10:20:31.123456789' " + ShellQuote(Path(name))));
    }
    chmod(Path("SUB/ro.zip").c_str(), 0444);
    chmod(Path("py1.zip").c_str(), 0640);
    for (const std::string& name : Names()) originals_[name] = StateOf(Path(name));
  }

  static std::vector<std::string> Names() {
    return {"py0.zip",   "py1.zip",  "SUB/py1000.zip", "SUB/py20000.zip", "infozip.zip",
            "zip64.zip", "junk.zip", "SUB/ro.zip",     "seven.zip"};
  }
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // A fresh copy of the tree as it was made, times and modes kept, which
  // then stands in for it.
  void CopyFrom(const JournalTree& made) {
    ASSERT_EQ(0, RunShell("rm -rf " + ShellQuote(root_) + " && cp -a " + ShellQuote(made.root_) +
                          " " + ShellQuote(root_) + " && rm -f " + ShellQuote(Journal())));
    originals_ = made.originals_;
  }
  std::string Journal(const std::string& name = "run.journal") const { return dir_ / name; }
  const FileState& Original(const std::string& name) const { return originals_.at(name); }

  void ExpectAllOriginal() const {
    for (const std::string& name : Names()) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(StateOf(Path(name)) == Original(name));
    }
  }

 private:
  TempDir dir_;
  std::string root_;
  std::map<std::string, FileState> originals_;
};

ProgramRun RunIn(const JournalTree& tree, const std::vector<std::string>& args) {
  std::vector<std::string> full = {KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  return RunProgram(full, tree.Root(), {"NO_COLOR=1"});
}

std::vector<std::vector<std::string>> JournalLines(const std::string& journal) {
  std::string out = ShellOutput(
      "python3 " + ShellQuote(std::string(KESTOVAN_SOURCE_DIR) + "/tests/support/journal_read.py") +
      " --lines " + ShellQuote(journal));
  std::vector<std::vector<std::string>> lines;
  for (const std::string& line : SplitLines(out)) lines.push_back(SplitLines(line, "\t"));
  return lines;
}

TEST(JournalEndToEnd, BrandedTreeIsTakenBackToTheByteAndTheNanosecond) {
  JournalTree tree;
  ProgramRun run = RunIn(tree, {"/I", "--journal", tree.Journal()});
  ASSERT_EQ(0, run.exit_code);
  EXPECT_EQ(std::string::npos, run.out.find("ERROR")) << run.out;
  for (const std::string& name : JournalTree::Names()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WithEndComment(tree.Original(name).bytes, Comment), ReadFile(tree.Path(name)));
    EXPECT_EQ(Comment, PythonZipComment(tree.Path(name)));
    EXPECT_TRUE(UnzipTestPasses(tree.Path(name)));
  }
  EXPECT_EQ(0444u, StateOf(tree.Path("SUB/ro.zip")).mode);
  struct stat status;
  ASSERT_EQ(0, stat(tree.Journal().c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 0777);

  // The independent reader finds the header and one whole entry per
  // archive, each holding the archive as it was.
  auto lines = JournalLines(tree.Journal());
  ASSERT_EQ(JournalTree::Names().size() + 1, lines.size());
  EXPECT_EQ(Hex(Comment), lines[0][1]);
  EXPECT_EQ("0", lines[0][2]);
  EXPECT_EQ("1", lines[0][3]) << "a whole run closes its journal";
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto& e = lines[i];
    ASSERT_EQ(9u, e.size());
    std::string name = e[0].substr(2);  // after "./"
    SCOPED_TRACE(name);
    const FileState& was = tree.Original(name);
    EXPECT_EQ(std::to_string(was.bytes.size()), e[1]);
    EXPECT_EQ(std::to_string(was.seconds), e[2]);
    EXPECT_EQ(std::to_string(was.nanoseconds), e[3]);
    char mode[16];
    snprintf(mode, sizeof mode, "%o", was.mode);
    EXPECT_EQ(mode, e[4]);
    EXPECT_EQ(std::to_string(LastEndRecordOffset(was.bytes)), e[5]);
    EXPECT_EQ(Hex(was.bytes.substr(std::stoul(e[5]))), e[6]);
    // The time the rewrite left, as the archive has it now.
    FileState now = StateOf(tree.Path(name));
    EXPECT_EQ(std::to_string(now.seconds), e[7]);
    EXPECT_EQ(std::to_string(now.nanoseconds), e[8]);
  }

  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal()});
  EXPECT_EQ(0, undo.exit_code);
  tree.ExpectAllOriginal();
  EXPECT_EQ(1, CountLines(undo.out, "9 files restored, 0 already as before, 0 not restored."))
      << undo.out;
  EXPECT_EQ(1, CountLines(undo.out, "Restored:\tSUB/ro.zip")) << undo.out;

  // Run again, the undo passes everything by and changes nothing.
  ProgramRun again = RunIn(tree, {"--undo", tree.Journal()});
  tree.ExpectAllOriginal();
  EXPECT_EQ(1, CountLines(again.out, "0 files restored, 9 already as before, 0 not restored."))
      << again.out;
}

TEST(JournalEndToEnd, ArchivesChangedAfterTheRunAreLeftAloneAndReported) {
  JournalTree tree;
  ASSERT_EQ(0, RunIn(tree, {"/I", "--journal", tree.Journal()}).exit_code);
  // Branded again with another comment, appended to, replaced by a copy
  // (a new file of the same name), removed.
  WriteFile(tree.Root() + "/../other.cmt", "another comment");
  ASSERT_EQ(
      0,
      RunIn(tree, {"/R", "/I", tree.Root() + "/../other.cmt", tree.Path("SUB") + "/"}).exit_code);
  ASSERT_EQ(0, RunShell("printf more >> " + ShellQuote(tree.Path("py0.zip"))));
  ASSERT_EQ(0,
            RunShell("cp -p " + ShellQuote(tree.Path("junk.zip")) + " " +
                     ShellQuote(tree.Path("junk.copy")) + " && mv " +
                     ShellQuote(tree.Path("junk.copy")) + " " + ShellQuote(tree.Path("junk.zip"))));
  ASSERT_EQ(0, unlink(tree.Path("seven.zip").c_str()));
  std::map<std::string, FileState> changed;
  for (const char* name :
       {"SUB/py1000.zip", "SUB/py20000.zip", "SUB/ro.zip", "py0.zip", "junk.zip"}) {
    changed[name] = StateOf(tree.Path(name));
  }

  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal()});
  EXPECT_EQ(0, undo.exit_code);
  for (const auto& [name, state] : changed) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(StateOf(tree.Path(name)) == state);
    EXPECT_EQ(1, CountLines(undo.out, "Changed since the run:\t" + name)) << undo.out;
  }
  EXPECT_EQ(1, CountLines(undo.out, "File or directory not found:\tseven.zip")) << undo.out;
  for (const char* name : {"py1.zip", "infozip.zip", "zip64.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(StateOf(tree.Path(name)) == tree.Original(name));
    EXPECT_EQ(1, CountLines(undo.out, std::string("Restored:\t") + name)) << undo.out;
  }
  EXPECT_EQ(1, CountLines(undo.out, "3 files restored, 0 already as before, 6 not restored."))
      << undo.out;
}

TEST(JournalEndToEnd, AnExistingJournalStopsTheRunBeforeAnythingIsBranded) {
  JournalTree tree;
  WriteFile(tree.Journal(), "keep me");
  ProgramRun run = RunIn(tree, {"--journal", tree.Journal()});
  EXPECT_NE(std::string::npos,
            run.out.find("ERROR: Journal file already exists: " + tree.Journal()))
      << run.out;
  EXPECT_EQ("keep me", ReadFile(tree.Journal()));
  tree.ExpectAllOriginal();
  // A link in its place is not followed either.
  ASSERT_EQ(0, unlink(tree.Journal().c_str()));
  ASSERT_EQ(0, symlink((tree.Root() + "/target").c_str(), tree.Journal().c_str()));
  RunIn(tree, {"--journal", tree.Journal()});
  EXPECT_FALSE(FileExists(tree.Root() + "/target"));
  tree.ExpectAllOriginal();
}

TEST(JournalEndToEnd, AnEntryThatCannotBeWrittenLeavesItsArchiveUnbranded) {
  JournalTree tree;
  // A file size limit of 16 blocks (8 or 16 kB as the shell counts them)
  // lets the header and perhaps a few entries in, never the 20000-byte
  // tail; the archives' own rewrites stay below it.
  std::vector<std::string> args = {
      "/bin/sh",        "-c",          "ulimit -f 16 && exec \"$0\" \"$@\"",
      KestovanBinary(), "/I",          "/V",
      "--journal",      tree.Journal()};
  ProgramRun run = RunProgram(args, tree.Root(), {"NO_COLOR=1"});
  EXPECT_EQ(0, run.exit_code);
  EXPECT_NE(std::string::npos,
            run.out.find("ERROR: Could not write to the journal: " + tree.Journal()))
      << run.out;
  auto lines = JournalLines(tree.Journal());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("0", lines[0][2]) << "a failed append is cut back";
  std::map<std::string, bool> journalled;
  for (size_t i = 1; i < lines.size(); ++i) journalled[lines[i][0].substr(2)] = true;
  EXPECT_FALSE(journalled["SUB/py20000.zip"]);
  for (const std::string& name : JournalTree::Names()) {
    SCOPED_TRACE(name);
    if (journalled[name]) {
      EXPECT_EQ(WithEndComment(tree.Original(name).bytes, Comment), ReadFile(tree.Path(name)));
      EXPECT_EQ(1, CountLines(run.out, "Branded OK:\t" + name)) << run.out;
    } else {
      EXPECT_TRUE(StateOf(tree.Path(name)) == tree.Original(name));
      EXPECT_EQ(1, CountLines(run.out, "Could not write to:\t" + name)) << run.out;
    }
  }
  ASSERT_EQ(0, RunIn(tree, {"--undo", tree.Journal()}).exit_code);
  tree.ExpectAllOriginal();
}

TEST(JournalEndToEnd, ATornLastEntryIsPassedBy) {
  JournalTree tree;
  ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal(), "/I"}).exit_code);
  std::string journal = ReadFile(tree.Journal());
  // The last entry loses its checksum's last byte, as a run killed while
  // writing it leaves it (and so without the closing record of 40 bytes
  // behind it).
  WriteFile(tree.Journal(), journal.substr(0, journal.size() - 40 - 1));
  auto lines = JournalLines(tree.Journal());
  ASSERT_EQ(JournalTree::Names().size(), lines.size());
  EXPECT_EQ("1", lines[0][2]);
  std::string last = lines.back()[0];
  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal()});
  EXPECT_EQ(1, CountLines(undo.out, "8 files restored, 0 already as before, 0 not restored."))
      << undo.out;
  EXPECT_EQ(1, CountLines(undo.out,
                          "The journal ends in a torn entry; the archive it was "
                          "written for was never touched."))
      << undo.out;
  // Every archive but the one of the torn entry is back.
  int back = 0;
  for (const std::string& name : JournalTree::Names()) {
    back += StateOf(tree.Path(name)) == tree.Original(name) ? 1 : 0;
  }
  EXPECT_EQ(8, back);
}

TEST(JournalEndToEnd, TheStatesBetweenWriteAndCutAreTakenBack) {
  // What a run or an undo stopped after its write and before its cut, or
  // inside a long write (a kill ends it at a page), leaves of an archive.
  struct Case {
    const char* what;
    const char* name;
    std::string (*make)(const std::string& was, const std::string& branded, size_t at);
  } cases[] = {
      {"run written, not cut", "SUB/py1000.zip",
       [](const std::string& was, const std::string& branded, size_t) {
         return branded + was.substr(branded.size());
       }},
      {"undo written, not cut", "py0.zip",
       [](const std::string& was, const std::string& branded, size_t) {
         return was + branded.substr(was.size());
       }},
      {"undo stopped inside its write", "SUB/py20000.zip",
       [](const std::string& was, const std::string&, size_t at) {
         return was.substr(0, at + 8192);
       }},
      {"undo stopped early in its write", "SUB/py20000.zip",
       [](const std::string& was, const std::string& branded, size_t at) {
         return was.substr(0, at + 30) + branded.substr(at + 30);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalTree tree;
    ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal(), "/I"}).exit_code);
    const std::string& was = tree.Original(c.name).bytes;
    std::string state =
        c.make(was, WithEndComment(was, Comment), static_cast<size_t>(LastEndRecordOffset(was)));
    ASSERT_TRUE(BeforeBrandedOrBetween(state, was));
    WriteFile(tree.Path(c.name), state);
    ProgramRun undo = RunIn(tree, {"--undo", tree.Journal()});
    EXPECT_EQ(1, CountLines(undo.out, std::string("Restored:\t") + c.name)) << undo.out;
    tree.ExpectAllOriginal();
  }
}

// Starts the program and kills it after delay_us microseconds.
void RunKilledAfter(const JournalTree& tree, const std::vector<std::string>& args, int delay_us) {
  std::vector<std::string> full = {KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  LaunchOptions options;
  options.directory = tree.Root();
  options.empty_environment = true;
  options.new_session = false;
  ChildProcess child;
  ASSERT_TRUE(child.Start(full, options));
  usleep(static_cast<useconds_t>(delay_us));
  child.Signal(SIGKILL);
  child.Wait();
}

// Every archive as a killed run or undo may leave it.
void ExpectBeforeBrandedOrBetween(const JournalTree& tree) {
  for (const std::string& name : JournalTree::Names()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(BeforeBrandedOrBetween(ReadFile(tree.Path(name)), tree.Original(name).bytes));
  }
}

// A whole undo after a killed run puts every archive back to the byte, the
// nanosecond and the mode. A run killed before its journal's header was
// whole has touched nothing, and the file is no journal to undo.
void ExpectWholeUndoAfterKill(const JournalTree& tree) {
  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal()});
  EXPECT_EQ(0, undo.exit_code);
  tree.ExpectAllOriginal();
  if (undo.out.find("ERROR: Not a journal file: " + tree.Journal()) != std::string::npos) {
    return;
  }
  EXPECT_NE(std::string::npos, undo.out.find(", 0 not restored.\r\r\n")) << undo.out;
}

TEST(JournalEndToEnd, KilledRunsAndUndosLeaveEveryArchiveBeforeOrBranded) {
  std::mt19937 random(20250117);
  std::uniform_int_distribution<int> delay(0, 30000);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    JournalTree tree;
    RunKilledAfter(tree, {"/I", "--journal", tree.Journal()}, delay(random));
    ExpectBeforeBrandedOrBetween(tree);
    if (!FileExists(tree.Journal())) {
      tree.ExpectAllOriginal();  // killed before it was made
      continue;
    }
    // An undo killed too leaves each archive as before, branded or in
    // between, and a whole undo afterwards puts every one back.
    RunKilledAfter(tree, {"--undo", tree.Journal()}, delay(random) / 4);
    ExpectBeforeBrandedOrBetween(tree);
    ExpectWholeUndoAfterKill(tree);
  }
}

// The calls of a run that change a file or stand right before a change.
constexpr char KillCalls[] =
    "openat,pwrite64,ftruncate,fdatasync,fsync,chmod,fchmod,fchmodat,utimensat";

// Each call of calls that the run makes, in order, as its name and its
// count among the calls of that name.
std::vector<std::pair<std::string, int>> TracedCalls(const JournalTree& tree,
                                                     const std::vector<std::string>& args,
                                                     const std::string& trace) {
  std::vector<std::string> full = {
      ProgramPath("strace"), "-f", "-qq", "-o", trace, "-e", std::string("trace=") + KillCalls,
      KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  RunProgram(full, tree.Root(), {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"});
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  for (const std::string& line : SplitLines(ReadFile(trace))) {
    size_t from = line.find(' ');
    size_t paren = line.find('(');
    if (from == std::string::npos || paren == std::string::npos || paren < from) continue;
    while (from < paren && line[from] == ' ') ++from;
    std::string name = line.substr(from, paren - from);
    calls.emplace_back(name, ++seen[name]);
  }
  return calls;
}

// The program killed right on entering the when'th call of that name.
void RunKilledAtCall(const JournalTree& tree, const std::vector<std::string>& args,
                     const std::pair<std::string, int>& call) {
  std::vector<std::string> full = {
      ProgramPath("strace"),
      "-f",
      "-qq",
      "-o",
      "/dev/null",
      "-e",
      "trace=" + call.first,
      "-e",
      "inject=" + call.first + ":signal=KILL:when=" + std::to_string(call.second),
      KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  RunProgram(full, tree.Root(), {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"});
}

// A kill at each call of a journalled run in turn, and at each call of an
// undo of a whole run: every stop between two calls, not only where a
// timer lands, a batch's entries written ahead of their one flush. The
// read-only archive's mode is part of what comes back.
TEST(JournalEndToEnd, AKillAtEveryCallOfARunOrUndoLeavesWhatAnUndoPutsBack) {
  if (ProgramPath("strace").empty()) GTEST_SKIP() << "strace is not installed";
  JournalTree made;
  JournalTree tree(false);
  tree.CopyFrom(made);
  const std::vector<std::string> run = {"/I", "--journal", tree.Journal()};
  auto run_calls = TracedCalls(tree, run, made.Journal("run.trace"));
  ASSERT_GT(run_calls.size(), 20u);
  // The entries of a batch's archives share one flush, so that the
  // kills below fall in the middle of a batch's entries, between its
  // flush and its first rewrite, and between its rewrites.
  size_t flushes = 0;
  for (const auto& call : run_calls) flushes += call.first == "fdatasync" ? 1 : 0;
  ASSERT_LT(flushes, JournalTree::Names().size()) << "each entry has a flush of its own";
  for (const auto& call : run_calls) {
    SCOPED_TRACE("run killed at " + call.first + " " + std::to_string(call.second));
    tree.CopyFrom(made);
    RunKilledAtCall(tree, run, call);
    ExpectBeforeBrandedOrBetween(tree);
    if (!FileExists(tree.Journal())) {
      tree.ExpectAllOriginal();
      continue;
    }
    ExpectWholeUndoAfterKill(tree);
  }

  // Each undo takes back a whole run of its own copy (the journal names
  // the files of that copy).
  tree.CopyFrom(made);
  ASSERT_EQ(0, RunIn(tree, run).exit_code);
  const std::vector<std::string> undo = {"--undo", tree.Journal()};
  auto undo_calls = TracedCalls(tree, undo, made.Journal("undo.trace"));
  ASSERT_GT(undo_calls.size(), 20u);
  for (const auto& call : undo_calls) {
    SCOPED_TRACE("undo killed at " + call.first + " " + std::to_string(call.second));
    tree.CopyFrom(made);
    ASSERT_EQ(0, RunIn(tree, run).exit_code);
    RunKilledAtCall(tree, undo, call);
    ExpectBeforeBrandedOrBetween(tree);
    ExpectWholeUndoAfterKill(tree);
  }
}

}  // namespace
