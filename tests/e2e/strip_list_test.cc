// --strip, --skip-same, --reach full and --list on trees of real archives
// (zipfile, Info-ZIP, 7-Zip, Zip64, glued archives, trailing bytes, old
// comments up to 65,535 bytes): what each writes, checked by real readers
// and byte by byte; what each leaves alone, to the byte and the
// nanosecond; with --journal and --undo, --dry-run, --exit-codes and
// --jobs 8 against the serial run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/file_state.h"
#include "support/log_lines.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

// The text is 43 bytes, 17 for the first line with its CR LF and 26 for the second. The list test
// expects "43 bytes" and the first line "The Lantern BBS", so a change here must be made there
// too.
const char Comment[] = "The Lantern BBS\r\nfiles for the night owls\r\n";

// The bytes are compared inside EXPECT_TRUE so that a failure prints two words and not two whole
// archives. The change time is left out, because a file that was rewritten and then restored
// cannot have its old one back. Tests that must prove no write at all compare it themselves.
void ExpectSameFile(const FileState& was, const FileState& now) {
  EXPECT_TRUE(was.bytes == now.bytes) << "bytes differ";
  EXPECT_EQ(was.seconds, now.seconds);
  EXPECT_EQ(was.nanoseconds, now.nanoseconds);
  EXPECT_EQ(was.mode, now.mode);
}

// A zipfile archive whose comment is count bytes of fill, set by zipfile
// itself (too long for a command line as hex).
void WriteZipWithLongComment(const std::string& path, const std::vector<ZipEntry>& entries,
                             char fill, int count, bool zip64 = false) {
  // The archive is made without a comment first. The script below reopens it in append mode, where
  // setting the comment makes zipfile write a new end record when it closes.
  WriteZipWithPython(path, entries, "", zip64);
  // Only the single fill character and the count go on the command line, and Python multiplies
  // them out. An ASSERT that fails here leaves this helper alone; the calling test goes on.
  ASSERT_EQ(
      0, RunShell(
             "python3 -c 'import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], \"a\") as z: z.comment = sys.argv[2].encode() * " +
             std::to_string(count) + "' " + ShellQuote(path) + " " +
             ShellQuote(std::string(1, fill))));
  // Reading the comment back proves that the fixture holds the full count, so a later "out of
  // reach" result cannot come from a comment that was cut when it was made.
  ASSERT_EQ(std::string(static_cast<size_t>(count), fill), PythonZipComment(path));
}

// One entry is long and repetitive, the other only 5 bytes, and the archives made from this list
// differ in their comments and container forms alone.
const std::vector<ZipEntry> Entries = {{"a.txt", std::string(3000, 'a')}, {"b.txt", "bravo"}};

// The archives of the tree and what is in each one's comment.
struct Made {
  std::string name;
  std::string comment;  // as the record holds it
  bool glued_or_junk = false;
};

// A tree of real archives: zipfile ones with old comments of 0, 1,
// 22,000, 40,000 and 65,535 bytes, Info-ZIP, 7-Zip (no comment), Zip64,
// two archives glued, one with bytes after its comment, one marked, one
// that is no archive, in two directories, all with a time to the
// nanosecond.
class Tree {
 public:
  // With make false only the root path is set: no directory exists and there are no recorded
  // states. CopyFrom must then come before Root is used as a start directory or Original is asked
  // for a name.
  explicit Tree(bool make = true) {
    root_ = dir_ / "tree";
    if (!make) return;
    MakeDirectory(root_);
    MakeDirectory(root_ + "/SUB");
    WriteZipWithPython(Path("py0.zip"), Entries, "");
    WriteZipWithPython(Path("py1.zip"), Entries, "x");
    WriteZipWithPython(Path("SUB/py22000.zip"), Entries, std::string(22000, 'm'));
    // The two longest comments lie beyond the default reach, so without --reach full these
    // archives are reported as "Comment header not found". The tests count on exactly these two.
    WriteZipWithLongComment(Path("SUB/py40000.zip"), Entries, 'f', 40000);
    WriteZipWithLongComment(Path("SUB/py65535.zip"), Entries, 'k', 65535);
    WriteZipWithInfoZip(Path("infozip.zip"), Entries, "Welcome to the board\r\nsecond line");
    WriteZipWithPython(Path("SUB/zip64.zip"), Entries, "sixty-four", true);
    WriteFile(Path("SUB/built64.zip"), BuildZip64(Entries, "with a Zip64 end locator"));
    // Two whole archives stand end to end. The end record nearest the end of the file belongs to
    // the second, so "the last one" is the comment a run replaces, while "first" stays inside the
    // file.
    WriteFile(Path("glued.zip"),
              BuildZip({{"first.txt", "one"}}, "first") + BuildZip(Entries, "the last one"));
    WriteFile(Path("junk.zip"), BuildZip(Entries, "then junk") + std::string(500, '\x01'));
    // This file matches by its name but has no ZIP structure. It gives every run over the whole
    // tree one sure problem, which is why such runs with --exit-codes end with 2.
    WriteFile(Path("SUB/NOTZIP.ZIP"), "just text, with the name of an archive");
    {
      // The source file lives in a directory of its own, so that c.txt never becomes part of the
      // tree. The cd makes 7-Zip store the entry under its bare name.
      TempDir staging;
      WriteFile(staging / "c.txt", std::string(5000, 'c'));
      EXPECT_EQ(0, RunShell("cd " + ShellQuote(staging.path()) + " && 7z a -tzip -bd " +
                            ShellQuote(Path("seven.zip")) + " c.txt >/dev/null"));
    }
    // The times are set after all the archives are written, since any later write would replace
    // them. The uneven nanoseconds show up a time that was put back with less precision.
    for (const std::string& name : Names()) {
      EXPECT_EQ(0, RunShell("touch -d '2011-04-05 10:20:31.123456789' " + ShellQuote(Path(name))));
    }
    // Midnight is the mark here: a marked archive with an old comment.
    EXPECT_EQ(0,
              RunShell("touch -d '2012-06-07 00:00:00.000000500' " + ShellQuote(Path("py1.zip"))));
    // The states are recorded last, with the final times in place. They stay as built whatever a
    // run does to the tree afterwards.
    for (const std::string& name : Names()) originals_[name] = StateOf(Path(name));
  }

  // These are the 12 files the constructor makes, in no sorted order. A test that adds archives
  // must add their names to its own list, or they go unchecked.
  static std::vector<std::string> Names() {
    return {"py0.zip",         "py1.zip",        "SUB/py22000.zip", "SUB/py40000.zip",
            "SUB/py65535.zip", "infozip.zip",    "SUB/zip64.zip",   "glued.zip",
            "junk.zip",        "SUB/NOTZIP.ZIP", "seven.zip",       "SUB/built64.zip"};
  }
  // The archives and their old comments; NOTZIP.ZIP is none.
  static std::map<std::string, std::string> OldComments() {
    // The 11 entries must agree with what the constructor writes. An empty comment here marks an
    // archive that a strip has to pass by, and for glued.zip only the comment of the last record
    // counts.
    return {{"py0.zip", ""},
            {"py1.zip", "x"},
            {"SUB/py22000.zip", std::string(22000, 'm')},
            {"SUB/py40000.zip", std::string(40000, 'f')},
            {"SUB/py65535.zip", std::string(65535, 'k')},
            {"infozip.zip", "Welcome to the board\r\nsecond line"},
            {"SUB/zip64.zip", "sixty-four"},
            {"SUB/built64.zip", "with a Zip64 end locator"},
            {"glued.zip", "the last one"},
            {"junk.zip", "then junk"},
            {"seven.zip", ""}};
  }
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // Files named this way lie beside the root and not under it, so the walk does not meet them.
  // Comment files and journals go here to keep the tree as it was made.
  std::string Outside(const std::string& name) const { return dir_ / name; }
  // The lookup throws for a name the constructor did not make, such as this.zip. Tests that add
  // archives or change modes take their own snapshot instead.
  const FileState& Original(const std::string& name) const { return originals_.at(name); }
  // The old root has to go first: cp -a onto an existing directory would put the copy inside it as
  // tree/tree. The -a keeps modes and times to the nanosecond, so the states of the source tree
  // hold for the copy as well, apart from the change times.
  void CopyFrom(const Tree& made) {
    ASSERT_EQ(0, RunShell("rm -rf " + ShellQuote(root_) + " && cp -a " + ShellQuote(made.root_) +
                          " " + ShellQuote(root_)));
    originals_ = made.originals_;
  }

 private:
  TempDir dir_;
  std::string root_;
  std::map<std::string, FileState> originals_;
};

// The names that got the line "words:\tname".
std::vector<std::string> NamesWith(const std::string& log, const std::string& words) {
  std::vector<std::string> names;
  for (const std::string& line : RunLogLines(log)) {
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // line starts with the words, a colon and a tab.
    if (line.rfind(words + ":\t", 0) != 0) continue;
    // The 2 skips the colon and the tab. In "Stripped OK:\tpy1.zip" the words take 11 characters,
    // so the name starts at index 13.
    std::string rest = line.substr(words.size() + 2);
    // List lines have more fields after the name. Without a second tab, find gives npos and the
    // whole rest is taken.
    names.push_back(rest.substr(0, rest.find('\t')));
  }
  // Sorting makes the result independent of the order of the walk. A name reported twice stays in
  // twice, so a double report fails the comparison.
  std::sort(names.begin(), names.end());
  return names;
}

// The order is by byte value, so names starting with "SUB/" come before those in small letters.
// NamesWith sorts the same way, and expected lists can be written in any order when passed through
// here.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// What 7-Zip makes of an archive: its test status, whether the archive
// part of its technical listing shows a comment, and the entries part
// without the warnings that follow it.
struct SevenZipView {
  // The -1 stands for a test that has not run; 0 is a pass from 7-Zip.
  int test_status = -1;
  bool has_comment = false;
  std::string entries;
};
SevenZipView SevenZipViewOf(const std::string& path) {
  SevenZipView view;
  view.test_status = RunShell("7z t -bd " + ShellQuote(path) + " >/dev/null 2>&1");
  std::string listing = ShellOutput("7z l -slt -bd " + ShellQuote(path) + " 2>/dev/null");
  // A line of ten dashes separates the properties of the archive from those of its entries in the
  // technical listing. Without it, the entries stay empty and the whole listing counts as the
  // archive part.
  size_t entries = listing.find("\n----------\n");
  std::string archive_part = listing.substr(0, entries);
  // Only the archive part is searched, because an entry can have a Comment line of its own.
  view.has_comment = archive_part.find("\nComment = ") != std::string::npos;
  if (entries != std::string::npos) view.entries = listing.substr(entries);
  // Bytes after the archive (cut by a strip) give a warning, not entries.
  size_t warnings = view.entries.find("\nWarnings:");
  // A strip of junk.zip removes its trailing bytes and with them the warning. If the warning
  // stayed in the text, the entries would seem to differ before and after.
  if (warnings != std::string::npos) view.entries.erase(warnings);
  return view;
}

TEST(StripEndToEnd, EveryReaderListsTheSameEntriesAndNoCommentTimeExact) {
  Tree tree;
  std::map<std::string, std::string> views;
  std::map<std::string, SevenZipView> seven;
  for (const auto& [name, comment] : Tree::OldComments()) {
    // Both views must be taken before the run, as the strip rewrites the archives in place and
    // nothing else keeps what the readers saw.
    views[name] = ReaderView(tree.Path(name));
    seven[name] = SevenZipViewOf(tree.Path(name));
  }
  // This proves that the comment of an archive is recognised in 7-Zip's listing at all. Otherwise
  // the later check that no comment is left could pass without showing anything.
  EXPECT_TRUE(seven["infozip.zip"].has_comment);
  EXPECT_EQ(0, seven["SUB/py65535.zip"].test_status);
  ProgramRun run = RunKestovanIn(tree.Root(), {"--strip", "--reach", "full", "-V", "--exit-codes"});
  EXPECT_EQ(2, run.exit_code) << run.out;  // NOTZIP.ZIP
  std::vector<std::string> lines = RunLogLines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Stripping the comments of all ZIP files", lines.front());
  EXPECT_EQ(std::vector<std::string>{"SUB/NOTZIP.ZIP"}, NamesWith(run.out, "Not a .ZIP file"));
  // Of the 11 archives, py0.zip and seven.zip have no comment, which leaves 9. They get no line of
  // their own even with -V, and the summary counts the same 9.
  EXPECT_EQ(Sorted({"py1.zip", "SUB/py22000.zip", "SUB/py40000.zip", "SUB/py65535.zip",
                    "infozip.zip", "SUB/zip64.zip", "SUB/built64.zip", "glued.zip", "junk.zip"}),
            NamesWith(run.out, "Stripped OK"));
  EXPECT_NE(std::string::npos, run.out.find("9 files (0 Mb) stripped in ")) << run.out;
  EXPECT_NE(std::string::npos, run.err.find("Stripped OK: SUB/py65535.zip")) << run.err;
  for (const auto& [name, comment] : Tree::OldComments()) {
    SCOPED_TRACE(name);
    const FileState& was = tree.Original(name);
    FileState now = StateOf(tree.Path(name));
    if (comment.empty()) {
      // No comment: passed by without a write.
      ExpectSameFile(was, now);
      // The change time moves with any write and also when a modification time is set back.
      // Comparing it rules out a rewrite with the same bytes, which the checks above would not
      // see.
      EXPECT_EQ(was.change_seconds, now.change_seconds);
      EXPECT_EQ(was.change_nanoseconds, now.change_nanoseconds);
    } else {
      // The expected file is computed from the original bytes by giving its end record an empty
      // comment. For glued.zip this touches the last record only, and for junk.zip the 500 bytes
      // after the comment are gone too.
      EXPECT_TRUE(WithEndComment(was.bytes, "") == now.bytes);
      if (name == "py1.zip") {
        // Its time carried the mark: the nearest unmarked one, 00:00:02.
        EXPECT_EQ(was.seconds + 2, now.seconds);
        // The old time was 00:00:00.000000500 and the new one is exactly 00:00:02, so the fraction
        // is dropped. Archives without the mark keep their 123456789 nanoseconds.
        EXPECT_EQ(0, now.nanoseconds);
      } else {
        EXPECT_EQ(was.seconds, now.seconds);
        EXPECT_EQ(was.nanoseconds, now.nanoseconds);
      }
      EXPECT_EQ(was.mode, now.mode);
    }
    // The comparison runs for stripped and untouched archives alike: losing the comment must not
    // change the entries a reader finds.
    EXPECT_EQ(views[name], ReaderView(tree.Path(name)));
    // 7-Zip takes the first of two glued archives, whose comment stays.
    if (name != "glued.zip") {
      SevenZipView now_seven = SevenZipViewOf(tree.Path(name));
      EXPECT_EQ(seven[name].test_status, now_seven.test_status);
      EXPECT_EQ(seven[name].entries, now_seven.entries);
      EXPECT_FALSE(now_seven.has_comment);
    }
    EXPECT_EQ("", PythonZipComment(tree.Path(name)));
    EXPECT_EQ("", UnzipComment(tree.Path(name)));
  }
  ExpectSameFile(tree.Original("SUB/NOTZIP.ZIP"), StateOf(tree.Path("SUB/NOTZIP.ZIP")));

  // A strip leaves no mark: a branding run brands every archive, the one
  // whose time carried the mark too.
  WriteFile(tree.Outside("K.CMT"), Comment);
  // Neither -R nor --reach full is given. All 11 can be branded only because py1.zip has lost its
  // mark and the two longest comments no longer push their end records out of the default reach.
  ProgramRun brand = RunKestovanIn(tree.Root(), {tree.Outside("K.CMT"), "-V"});
  std::vector<std::string> branded = NamesWith(brand.out, "Branded OK");
  EXPECT_EQ(11u, branded.size()) << brand.out;
  EXPECT_EQ(Comment, PythonZipComment(tree.Path("py1.zip")));
  EXPECT_EQ(Comment, PythonZipComment(tree.Path("SUB/py65535.zip")));
}

TEST(StripEndToEnd, TheDefaultReachStripsWhatItReachesAndADryRunWritesNothing) {
  Tree tree;
  ProgramRun dry = RunKestovanIn(tree.Root(), {"--strip", "--dry-run", "-V"});
  std::vector<std::string> lines = RunLogLines(dry.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Dry run: Stripping the comments of all ZIP files", lines.front());
  std::vector<std::string> would = NamesWith(dry.out, "Would be stripped");
  // These are the 9 archives with a comment less the two whose records are out of reach, so the
  // summary says 7.
  EXPECT_EQ(Sorted({"py1.zip", "SUB/py22000.zip", "infozip.zip", "SUB/zip64.zip", "SUB/built64.zip",
                    "glued.zip", "junk.zip"}),
            would);
  EXPECT_EQ(Sorted({"SUB/py40000.zip", "SUB/py65535.zip"}),
            NamesWith(dry.out, "Comment header not found"));
  EXPECT_NE(std::string::npos, dry.out.find("7 files (0 Mb) would be stripped in ")) << dry.out;
  // The dry run is checked before the real strip, which then has to start from unchanged files.
  for (const std::string& name : Tree::Names()) {
    SCOPED_TRACE(name);
    ExpectSameFile(tree.Original(name), StateOf(tree.Path(name)));
  }

  ProgramRun run = RunKestovanIn(tree.Root(), {"--strip", "-V"});
  // The real run is held against the list the dry run gave, so a dry run that promises more or
  // less than is done fails here.
  EXPECT_EQ(would, NamesWith(run.out, "Stripped OK"));
  EXPECT_EQ(Sorted({"SUB/py40000.zip", "SUB/py65535.zip"}),
            NamesWith(run.out, "Comment header not found"));
  ExpectSameFile(tree.Original("SUB/py40000.zip"), StateOf(tree.Path("SUB/py40000.zip")));

  // Nothing left to strip.
  ProgramRun again = RunKestovanIn(tree.Root(), {"--strip"});
  EXPECT_EQ(std::string::npos, again.out.find("stripped in")) << again.out;
  // The 3 problems are NOTZIP.ZIP and the two archives out of reach. The 7 stripped before and the
  // 2 that never had a comment are passed by and are no problem.
  EXPECT_NE(std::string::npos, again.err.find("No files stripped! There were problems in 3 files."))
      << again.err;
}

TEST(StripEndToEnd, AJournalledStripIsUndoneByteForByte) {
  Tree tree;
  // The mode is changed before the snapshot is taken. The states recorded by the tree still hold
  // the old mode, so this test compares with its own map.
  chmod(tree.Path("infozip.zip").c_str(), 0444);
  std::map<std::string, FileState> before;
  for (const std::string& name : Tree::Names()) before[name] = StateOf(tree.Path(name));
  std::string journal = tree.Outside("strip.journal");
  ProgramRun run =
      RunKestovanIn(tree.Root(), {"--strip", "--reach", "full", "-I", "-V", "--journal", journal});
  // The -I lets the run write to the read-only archive, so all 9 are stripped; the next check
  // shows that its mode came back afterwards.
  EXPECT_EQ(9u, NamesWith(run.out, "Stripped OK").size()) << run.out;
  EXPECT_EQ(0444u, StateOf(tree.Path("infozip.zip")).mode);
  EXPECT_EQ("", PythonZipComment(tree.Path("SUB/py65535.zip")));

  ProgramRun undo = RunKestovanIn(tree.Root(), {"--undo", journal, "--exit-codes"});
  EXPECT_EQ(0, undo.exit_code) << undo.out;
  // Only the 9 stripped files are counted. The archives without a comment and NOTZIP.ZIP do not
  // show up as "already as before".
  EXPECT_NE(std::string::npos,
            undo.out.find("9 files restored, 0 already as before, 0 not restored."))
      << undo.out;
  for (const std::string& name : Tree::Names()) {
    SCOPED_TRACE(name);
    // This covers the time and the mode as well as the bytes, for the files the strip passed by
    // too.
    ExpectSameFile(before[name], StateOf(tree.Path(name)));
  }
}

TEST(StripEndToEnd, KeepsTheRulesOfARunLocksLinksAndReadOnly) {
  TempDir dir;
  std::string root = dir / "tree";
  MakeDirectory(root);
  WriteZipWithPython(dir / "outside.zip", Entries, "outside the tree");
  WriteZipWithPython(root + "/ro.zip", Entries, "read-only");
  WriteZipWithPython(root + "/locked.zip", Entries, "locked");
  WriteZipWithPython(root + "/plain.zip", Entries, "plain");
  // The link has the name of an archive but points out of the tree, so a run that followed it
  // would strip a file outside its start directory.
  ASSERT_EQ(0, symlink((dir / "outside.zip").c_str(), (root + "/link.zip").c_str()));
  chmod((root + "/ro.zip").c_str(), 0444);
  std::map<std::string, FileState> before;
  for (const char* name : {"ro.zip", "locked.zip", "plain.zip"}) {
    before[name] = StateOf(root + "/" + name);
  }
  FileState outside = StateOf(dir / "outside.zip");

  // An flock needs no write access, so a read-only descriptor is enough to hold the exclusive
  // lock. It belongs to the test and stays held for the whole of the run below.
  int held = open((root + "/locked.zip").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  ProgramRun run = RunKestovanIn(root, {"--strip", "-V"});
  // Closing the descriptor gives up the lock. The second run depends on this, as it expects to
  // strip locked.zip.
  close(held);
  // The list is exact, so link.zip must not appear in it: the link is passed over without a
  // problem line, and its target is compared below.
  EXPECT_EQ(Sorted({"locked.zip", "ro.zip"}), NamesWith(run.out, "Access denied")) << run.out;
  EXPECT_EQ(std::vector<std::string>{"plain.zip"}, NamesWith(run.out, "Stripped OK"));
  ExpectSameFile(before["ro.zip"], StateOf(root + "/ro.zip"));
  ExpectSameFile(before["locked.zip"], StateOf(root + "/locked.zip"));
  ExpectSameFile(outside, StateOf(dir / "outside.zip"));

  // /I strips the read-only one and gives it its mode back.
  ProgramRun lifted = RunKestovanIn(root, {"--strip", "-V", "-I"});
  // The archive locked before is free now, and plain.zip is missing because the first run already
  // took its comment.
  EXPECT_EQ(Sorted({"locked.zip", "ro.zip"}), NamesWith(lifted.out, "Stripped OK")) << lifted.out;
  FileState now = StateOf(root + "/ro.zip");
  EXPECT_EQ(0444u, now.mode);
  EXPECT_TRUE(WithEndComment(before["ro.zip"].bytes, "") == now.bytes);
  EXPECT_EQ(before["ro.zip"].nanoseconds, now.nanoseconds);
  ExpectSameFile(outside, StateOf(dir / "outside.zip"));
}

TEST(StripEndToEnd, ACommentFileWithAStripIsAnErrorAndNothingChanges) {
  Tree tree;
  WriteFile(tree.Outside("K.CMT"), Comment);
  // The comment file stands once after and once before the switch, since the error must not depend
  // on the order of the arguments.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--strip", tree.Outside("K.CMT"), "--exit-codes"},
        std::vector<std::string>{tree.Outside("K.CMT"), "--strip", "--exit-codes"}}) {
    ProgramRun run = RunKestovanIn(tree.Root(), args);
    // The 1 is the code for a command line that is refused, while problems with single files give
    // 2.
    EXPECT_EQ(1, run.exit_code);
    EXPECT_NE(std::string::npos,
              run.out.find("ERROR: A strip takes no comment file: " + tree.Outside("K.CMT")))
        << run.out;
  }
  // A comment file in the start directory is no argument, and no error.
  WriteFile(tree.Path("KESTOVAN.CMT"), Comment);
  // The command is refused for its two switches, and the message names these and not the comment
  // file that now lies in the start directory.
  ProgramRun run = RunKestovanIn(tree.Root(), {"--strip", "--exit-codes", "--undo", "x"});
  EXPECT_EQ(1, run.exit_code);
  EXPECT_NE(std::string::npos, run.out.find("These switches exclude one another: --strip --undo"));
  for (const std::string& name : Tree::Names()) {
    SCOPED_TRACE(name);
    ExpectSameFile(tree.Original(name), StateOf(tree.Path(name)));
  }
}

// --skip-same: a tree branded once, then copies that lost their mark.
TEST(SkipSameEndToEnd, ACopyWithAFreshTimeIsPassedByAndOneByteDifferentIsBranded) {
  TempDir dir;
  std::string root = dir / "tree";
  MakeDirectory(root);
  WriteFile(dir / "K.CMT", Comment);
  std::string same = Comment;
  std::string one_off = Comment;
  // Index 5 is the first "a" of "Lantern". The length stays at 43 bytes, so a comparison of
  // lengths alone would wrongly pass this archive by.
  one_off[5] = 'X';
  WriteZipWithPython(root + "/same.zip", Entries, same);
  // Branded by a run, then copied without its time: the mark is lost.
  MakeDirectory(dir / "master");
  // This archive is branded by the program itself, in a directory apart from the tree. The plain
  // cp below gives the copy a new time, so only its comment can still show that it was branded.
  WriteZipWithInfoZip(dir / "master/same_infozip.zip", Entries, "made by zip");
  ProgramRun first = RunKestovanIn(dir / "master", {dir / "K.CMT"});
  ASSERT_EQ(0,
            RunShell("cp " + ShellQuote(dir / "master/same_infozip.zip") + " " + ShellQuote(root)));
  WriteZipWithPython(root + "/oneoff.zip", Entries, one_off);
  // This comment is the first 42 of the 43 bytes, which catches a comparison that stops at the end
  // of the shorter one.
  WriteZipWithPython(root + "/shorter.zip", Entries, same.substr(0, same.size() - 1));
  // The same comment and bytes after it: the rewrite cuts them.
  WriteFile(root + "/junk.zip", BuildZip(Entries, same) + "\x01\x02");
  // The same comment, marked: with /R rebranded only without --skip-same.
  WriteZipWithPython(root + "/marked.zip", Entries, same);
  for (const char* name :
       {"same.zip", "same_infozip.zip", "oneoff.zip", "shorter.zip", "junk.zip"}) {
    EXPECT_EQ(
        0, RunShell("touch -d '2020-02-03 04:05:06.987654321' " + ShellQuote(root + "/" + name)));
  }
  // Midnight with half a second still carries the mark, while the time 04:05:06 given to the
  // others does not.
  EXPECT_EQ(0, RunShell("touch -d '2020-02-03 00:00:00.5' " + ShellQuote(root + "/marked.zip")));
  std::map<std::string, FileState> before;
  for (const char* name :
       {"same.zip", "same_infozip.zip", "oneoff.zip", "shorter.zip", "junk.zip", "marked.zip"}) {
    before[name] = StateOf(root + "/" + name);
  }

  struct Case {
    std::vector<std::string> switches;
    // These names must be written in sorted order, since they are compared directly with what
    // NamesWith returns.
    std::vector<std::string> branded;
  };
  // Every case is a dry run, so all of them see the same files. In the first, marked.zip is passed
  // by without -R; in the second, -R ignores its mark but the equal comment still keeps it out.
  // Only the last, without --skip-same, takes all six.
  const Case cases[] = {
      {{"--skip-same", "--dry-run"}, {"junk.zip", "oneoff.zip", "shorter.zip"}},
      {{"--skip-same", "-R", "--dry-run"}, {"junk.zip", "oneoff.zip", "shorter.zip"}},
      {{"--skip-same", "-T", "--dry-run"}, {"junk.zip", "oneoff.zip", "shorter.zip"}},
      {{"-R", "--dry-run"},
       {"junk.zip", "marked.zip", "oneoff.zip", "same.zip", "same_infozip.zip", "shorter.zip"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {dir / "K.CMT", "-V"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    ProgramRun run = RunKestovanIn(root, args);
    EXPECT_EQ(c.branded, NamesWith(run.out, "Would be branded")) << run.out;
  }

  ProgramRun run = RunKestovanIn(root, {dir / "K.CMT", "-V", "-R", "--skip-same", "--exit-codes"});
  EXPECT_EQ(0, run.exit_code) << run.out;
  EXPECT_EQ(Sorted({"junk.zip", "oneoff.zip", "shorter.zip"}), NamesWith(run.out, "Branded OK"));
  EXPECT_NE(std::string::npos, run.out.find("3 files (0 Mb) branded in")) << run.out;
  EXPECT_EQ(5u, RunLogLines(run.out).size()) << run.out;  // header, three lines, summary
  for (const char* name : {"same.zip", "same_infozip.zip", "marked.zip"}) {
    SCOPED_TRACE(name);
    // The archives passed by keep their old time as well, so being recognised by the comment does
    // not give them the mark.
    ExpectSameFile(before[name], StateOf(root + "/" + name));
  }
  for (const char* name : {"oneoff.zip", "shorter.zip", "junk.zip"}) {
    SCOPED_TRACE(name);
    // For junk.zip this also means that the two bytes after the comment are gone, although the
    // comment itself was already the right one.
    EXPECT_TRUE(WithEndComment(before[name].bytes, Comment) == ReadFile(root + "/" + name));
    EXPECT_EQ(Comment, PythonZipComment(root + "/" + name));
    EXPECT_TRUE(UnzipTestPasses(root + "/" + name));
  }
}

TEST(ReachFullEndToEnd, BrandsThe65535ByteCommentAndLeavesARecordOneByteFurther) {
  TempDir dir;
  std::string root = dir / "tree";
  MakeDirectory(root);
  WriteFile(dir / "K.CMT", Comment);
  // The length field of the comment has 16 bits, so 65,535 is its largest value. With the 22 fixed
  // bytes of the end record, the record starts 65,557 bytes before the end, the furthest that the
  // full reach has to cover.
  WriteZipWithLongComment(root + "/longest.zip", Entries, 'k', 65535);
  WriteZipWithLongComment(root + "/zip64_40000.zip", Entries, 's', 40000, true);
  WriteZipWithInfoZip(root + "/short.zip", Entries, "short");
  // The record 65,558 bytes before the end: one byte past the reach.
  WriteFile(root + "/further.zip", BuildZip(Entries, std::string(65535, 'k')) + "\x01");
  for (const char* name : {"longest.zip", "zip64_40000.zip", "short.zip", "further.zip"}) {
    EXPECT_EQ(0, RunShell("touch -d '2019-01-02 03:04:05.25' " + ShellQuote(root + "/" + name)));
  }
  std::map<std::string, FileState> before;
  std::map<std::string, std::string> views;
  for (const char* name : {"longest.zip", "zip64_40000.zip", "short.zip", "further.zip"}) {
    before[name] = StateOf(root + "/" + name);
    views[name] = ReaderView(root + "/" + name);
  }

  // Without it, as before: the long ones are out of reach.
  ProgramRun dry = RunKestovanIn(root, {dir / "K.CMT", "-V", "--dry-run"});
  EXPECT_EQ(std::vector<std::string>{"short.zip"}, NamesWith(dry.out, "Would be branded"));
  // The outcome must be the same for each -B value, with the furthest record found and the one a
  // byte beyond it refused. Dry runs keep the archives unchanged from one value to the next.
  for (const char* bufstep : {"-B256", "-B2048", "-B5000", "-B12288"}) {
    SCOPED_TRACE(bufstep);
    ProgramRun full =
        RunKestovanIn(root, {dir / "K.CMT", "-V", "--dry-run", "--reach=full", bufstep});
    EXPECT_EQ(Sorted({"longest.zip", "short.zip", "zip64_40000.zip"}),
              NamesWith(full.out, "Would be branded"))
        << full.out;
    EXPECT_EQ(std::vector<std::string>{"further.zip"},
              NamesWith(full.out, "Comment header not found"));
  }

  ProgramRun run = RunKestovanIn(root, {dir / "K.CMT", "-V", "--reach", "full", "-T"});
  EXPECT_EQ(Sorted({"longest.zip", "short.zip", "zip64_40000.zip"}),
            NamesWith(run.out, "Branded OK"));
  for (const char* name : {"longest.zip", "zip64_40000.zip", "short.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(WithEndComment(before[name].bytes, Comment) == ReadFile(root + "/" + name));
    EXPECT_EQ(Comment, PythonZipComment(root + "/" + name));
    EXPECT_NE(std::string::npos, UnzipComment(root + "/" + name).find("files for the night owls"));
    EXPECT_EQ(views[name], ReaderView(root + "/" + name));
    // Only the fraction of the time is compared: the .25 set above has to read back as 250000000
    // nanoseconds.
    EXPECT_EQ(before[name].nanoseconds, StateOf(root + "/" + name).nanoseconds);
  }
  ExpectSameFile(before["further.zip"], StateOf(root + "/further.zip"));
}

TEST(ReachFullEndToEnd, ShortCommentsAreBrandedAsByTheDefaultReach) {
  Tree made;
  Tree wide(false);
  // The copy is made before either run, so both start from the same bytes and times, and any
  // difference afterwards comes from the reach alone.
  wide.CopyFrom(made);
  std::string comment_file = made.Outside("K.CMT");
  WriteFile(comment_file, Comment);
  ProgramRun plain = RunKestovanIn(made.Root(), {comment_file, "-V", "-T"});
  ProgramRun full = RunKestovanIn(wide.Root(), {comment_file, "-V", "-T", "--reach", "full"});
  for (const std::string& name : Tree::Names()) {
    // These two are expected to differ: the default reach leaves them alone and the full reach
    // brands them, as the two checks at the end confirm.
    if (name == "SUB/py40000.zip" || name == "SUB/py65535.zip") continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadFile(made.Path(name)) == ReadFile(wide.Path(name)));
  }
  EXPECT_EQ(Sorted({"SUB/py40000.zip", "SUB/py65535.zip"}),
            NamesWith(plain.out, "Comment header not found"));
  EXPECT_EQ(std::vector<std::string>{}, NamesWith(full.out, "Comment header not found"));
}

// Parses "Kind:\tname\tdetails\tfirst line" list lines.
struct ListLine {
  std::string kind, details, first_line;
};
std::map<std::string, ListLine> ListLines(const std::string& log) {
  std::map<std::string, ListLine> lines;
  for (const std::string& line : RunLogLines(log)) {
    std::vector<std::string> parts = SplitLines(line, "\t");
    // Lines with fewer than three fields, such as "Not a .ZIP file:\tname", are left out, so the
    // map holds only the archives that were really listed.
    if (parts.size() < 3) continue;
    // The last character of the first field is its colon: "No comment:" becomes "No comment".
    std::string kind = parts[0].substr(0, parts[0].size() - 1);
    // An archive without a comment has no fourth field and gets an empty first line. A name listed
    // twice would keep only its later line.
    lines[parts[1]] = {kind, parts[2], parts.size() > 3 ? parts[3] : ""};
  }
  return lines;
}

TEST(ListEndToEnd, ChangesNothingAndItsCountsMatchALaterRun) {
  Tree tree;
  WriteFile(tree.Outside("K.CMT"), Comment);
  // One archive that carries the run's comment already, one whose comment
  // holds an escape sequence and code page 437 box bytes.
  WriteZipWithPython(tree.Path("this.zip"), Entries, Comment);
  // The comment is 19 bytes long: 3 box bytes, a space, the escape byte, 7 characters up to "RED",
  // the bell, CR LF and "rest". The console check below expects this number.
  WriteZipWithPython(tree.Path("SUB/box.zip"), Entries, "\xc9\xcd\xbb \x1b[31mRED\x07\r\nrest");
  std::vector<std::string> names = Tree::Names();
  names.push_back("this.zip");
  names.push_back("SUB/box.zip");
  std::map<std::string, FileState> before;
  for (const std::string& name : names) before[name] = StateOf(tree.Path(name));

  ProgramRun list = RunKestovanIn(tree.Root(), {"--list", tree.Outside("K.CMT"), "--exit-codes"});
  EXPECT_EQ(2, list.exit_code);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    FileState now = StateOf(tree.Path(name));
    ExpectSameFile(before[name], now);
    // A list has to leave even the change time alone, which shows that no file was written and no
    // time was set back.
    EXPECT_EQ(before[name].change_seconds, now.change_seconds);
    EXPECT_EQ(before[name].change_nanoseconds, now.change_nanoseconds);
  }
  std::vector<std::string> lines = RunLogLines(list.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Listing the comments of all ZIP files. Comment from " + tree.Outside("K.CMT"),
            lines[0]);
  std::map<std::string, ListLine> listed = ListLines(list.out);
  EXPECT_EQ("No comment", listed["py0.zip"].kind);
  EXPECT_EQ("not marked", listed["py0.zip"].details);
  EXPECT_EQ("No comment", listed["seven.zip"].kind);
  EXPECT_EQ("This comment", listed["this.zip"].kind);
  EXPECT_EQ("43 bytes, not marked", listed["this.zip"].details);
  EXPECT_EQ("The Lantern BBS", listed["this.zip"].first_line);
  EXPECT_EQ("Other comment", listed["py1.zip"].kind);
  EXPECT_EQ("1 byte, marked", listed["py1.zip"].details);
  EXPECT_EQ("Other comment", listed["infozip.zip"].kind);
  EXPECT_EQ("Welcome to the board", listed["infozip.zip"].first_line);
  EXPECT_EQ("22000 bytes, not marked", listed["SUB/py22000.zip"].details);
  // Of the 22,000 characters, which hold no line break, only the first 80 are shown.
  EXPECT_EQ(std::string(80, 'm'), listed["SUB/py22000.zip"].first_line);
  // Control bytes are '?' in the log; the console shows code page 437.
  EXPECT_EQ("\xc9\xcd\xbb ?[31mRED?", listed["SUB/box.zip"].first_line);
  EXPECT_NE(std::string::npos,
            list.err.find("Other comment: SUB/box.zip (19 bytes, not marked): ╔═╗ ←[31mRED?"))
      << list.err;
  EXPECT_EQ(Sorted({"SUB/py40000.zip", "SUB/py65535.zip"}),
            NamesWith(list.out, "Comment header not found"));
  EXPECT_EQ(std::vector<std::string>{"SUB/NOTZIP.ZIP"}, NamesWith(list.out, "Not a .ZIP file"));
  // The tree holds 14 files here, and NOTZIP.ZIP and the two out of reach fail, which leaves 11 =
  // 2 + 1 + 8. The marked one is py1.zip, which is also among the 8, so it does not add to the
  // sum.
  EXPECT_NE(std::string::npos,
            list.out.find("11 files listed: 2 no comment, 1 this comment, 8 other, 1 marked."))
      << list.out;
  EXPECT_NE(std::string::npos, list.out.find("There were problems in 3 files. (0 other errors)"));

  // A later run: the list's kinds are what it brands, passes by and fails.
  ProgramRun run = RunKestovanIn(tree.Root(), {tree.Outside("K.CMT"), "-V", "-R", "--skip-same"});
  std::vector<std::string> branded = NamesWith(run.out, "Branded OK");
  std::vector<std::string> expected;
  for (const auto& [name, line] : listed) {
    if (line.kind != "This comment") expected.push_back(name);
  }
  EXPECT_EQ(Sorted(expected), branded);
  EXPECT_EQ(NamesWith(list.out, "Comment header not found"),
            NamesWith(run.out, "Comment header not found"));
  EXPECT_EQ(NamesWith(list.out, "Not a .ZIP file"), NamesWith(run.out, "Not a .ZIP file"));
}

TEST(ListEndToEnd, WithoutACommentFileAndWithTheOtherOptions) {
  Tree tree;
  // No comment file named or found: nothing is "this comment".
  ProgramRun list =
      RunKestovanIn(tree.Root(), {"--list", "--reach", "full", "--jobs", "3", "--dry-run"});
  std::vector<std::string> lines = RunLogLines(list.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Listing the comments of all ZIP files", lines[0]);
  // With the full reach the two longest comments are listed too, so the others are 9 here and
  // NOTZIP.ZIP alone is missing from the 12 files.
  EXPECT_NE(std::string::npos,
            list.out.find("11 files listed: 2 no comment, 0 this comment, 9 other, 1 marked."))
      << list.out;
  for (const std::string& name : Tree::Names())
    ExpectSameFile(tree.Original(name), StateOf(tree.Path(name)));
  EXPECT_FALSE(FileExists(tree.Path("Kestovan.TMP")));

  // KESTOVAN.CMT where a run finds it is the run's comment.
  WriteFile(tree.Path("KESTOVAN.CMT"), "x");
  ProgramRun found = RunKestovanIn(tree.Root(), {"--list"});
  EXPECT_EQ("This comment", ListLines(found.out)["py1.zip"].kind) << found.out;

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--list", "--journal", "j"}, "These switches exclude one another: --list --journal --undo"},
      {{"--list", "--undo", "j"}, "These switches exclude one another: --list --journal --undo"},
      {{"--reach", "wide"}, "Does not understand the switch: --reach"},
      {{"--reach"}, "Does not understand the switch: --reach"},
      {{"--reach="}, "Does not understand the switch: --reach"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The switch goes last, so in the case of a bare --reach it stands where the value would be.
    // The error must still name --reach, and the exit code must still be 1.
    args.push_back("--exit-codes");
    ProgramRun run = RunKestovanIn(tree.Root(), args);
    EXPECT_EQ(1, run.exit_code) << c.error;
    EXPECT_NE(std::string::npos, run.out.find("ERROR: " + c.error)) << run.out;
    // The journal name is relative and would land in the start directory. A refused command line
    // must not leave even an empty journal there.
    EXPECT_FALSE(FileExists(tree.Path("j")));
  }
}

// The log of a run without its times and rates.
std::string Timeless(const std::string& log) {
  // Without a line break, npos + 1 wraps round to 0 and the whole text is kept.
  std::string text = log.substr(log.find("\n") + 1);  // the dated start line
  // A summary ending "in 1.25 seconds. [80 files/s 400 kb/s]" becomes "in T seconds. [R]", while
  // the counts before it stay and are compared.
  return std::regex_replace(
      text, std::regex("in [0-9]+\\.[0-9]+ seconds\\. \\[[0-9]+ files/s [0-9]+ kb/s\\]"),
      "in T seconds. [R]");
}

TEST(JobsNewOptions, EightThreadsGiveTheSerialLinesAndArchivesForEachOption) {
  Tree made;
  WriteFile(made.Outside("K.CMT"), Comment);
  WriteZipWithPython(made.Path("this.zip"), Entries, Comment);
  // The numbers divisible by 3 give 8 archives that carry the run's comment already. The other 16
  // have comments of 1,000 to 23,000 bytes, so neighbouring files differ in the work they need and
  // threads can finish out of order.
  for (int i = 0; i < 24; ++i) {
    std::string name = made.Path("SUB/n" + std::to_string(i) + ".zip");
    if (i % 3 == 0) {
      WriteZipWithPython(name, Entries, Comment);
    } else {
      WriteZipWithLongComment(name, Entries, 'c', i * 1000);
    }
  }
  // The "K" is no switch but a placeholder, replaced below by the path of the comment file, which
  // is known only at run time.
  const std::vector<std::vector<std::string>> option_sets = {
      {"--strip", "-V"},
      {"--strip", "--dry-run", "-V", "--reach", "full"},
      {"--skip-same", "-R", "-V", "K"},
      {"--reach", "full", "-V", "K"},
      {"--list", "K"},
      {"--list", "-V", "--reach", "full"},
  };
  for (const std::vector<std::string>& options : option_sets) {
    std::string joined;
    for (const std::string& o : options) joined += o + " ";
    SCOPED_TRACE(joined);
    Tree serial(false);
    Tree parallel(false);
    // Each option set gets two new copies, because several of the sets write. No run ever starts
    // in the source tree, so it stays the same for all of them.
    serial.CopyFrom(made);
    parallel.CopyFrom(made);
    std::vector<std::string> args;
    for (const std::string& o : options) args.push_back(o == "K" ? made.Outside("K.CMT") : o);
    ProgramRun one = RunKestovanIn(serial.Root(), args);
    args.push_back("--jobs");
    args.push_back("8");
    ProgramRun eight = RunKestovanIn(parallel.Root(), args);
    std::string serial_log = Timeless(one.out);
    std::string parallel_log = Timeless(eight.out);
    // The log repeats the switches, so the 9 characters of " --jobs 8" are the one difference
    // allowed. If they are not found, replace throws and the test fails.
    parallel_log.replace(parallel_log.find(" --jobs 8"), 9, "");
    EXPECT_EQ(serial_log, parallel_log);
    // This keeps two logs that are both empty or cut short from counting as equal.
    EXPECT_GT(RunLogLines(one.out).size(), 20u);
    for (const std::string& name : Tree::Names()) {
      EXPECT_TRUE(ReadFile(serial.Path(name)) == ReadFile(parallel.Path(name))) << name;
    }
    // The added archives are not in Names(), so they need a loop of their own.
    for (int i = 0; i < 24; ++i) {
      std::string name = "SUB/n" + std::to_string(i) + ".zip";
      EXPECT_TRUE(ReadFile(serial.Path(name)) == ReadFile(parallel.Path(name))) << name;
    }
  }
}

}  // namespace
