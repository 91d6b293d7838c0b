// What an undo believes of its journal: only a file this user can trust,
// only archives exactly as the run left them, never more permission than
// the run took away, no line of the log made by the journal's text; a
// damaged journal is never a success. And what the options of a journal
// take: only the user's own command line, only a file name, and never
// the run's own journal as an archive.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "brand/journal_format.h"
#include "support/archive.h"
#include "support/child.h"
#include "support/file_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

const char Comment[] = "Kept, and taken back\r\n";

bool HasLine(const std::string& text, const std::string& line) {
  for (std::string l : SplitLines(text)) {
    while (!l.empty() && l.back() == '\r') l.pop_back();
    while (!l.empty() && l.front() == '\r') l.erase(0, 1);
    if (l == line) return true;
  }
  return false;
}

// Five archives of a real writer, each with an old comment of its own
// and an old time, in dir/tree; the journal beside the tree.
class Tree {
 public:
  Tree() {
    root_ = dir_ / "tree";
    MakeDirectory(root_);
    WriteFile(root_ + "/KESTOVAN.CMT", Comment);
    for (const std::string& name : Names()) {
      WriteZipWithPython(Path(name), {{"a.txt", std::string(2000, 'a')}, {"b.txt", name}},
                         "old comment of " + name);
      EXPECT_EQ(0, RunShell("touch -d '2012-06-07 08:09:10.123456789' " + ShellQuote(Path(name))));
      originals_[name] = StateOf(Path(name));
    }
  }
  static std::vector<std::string> Names() {
    return {"a1.zip", "a2.zip", "a3.zip", "a4.zip", "a5.zip"};
  }
  const std::string& Dir() const { return dir_.path(); }
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string Journal() const { return dir_ / "run.jnl"; }
  const FileState& Original(const std::string& name) const { return originals_.at(name); }
  int CountOriginal() const {
    int count = 0;
    for (const std::string& name : Names()) count += StateOf(Path(name)) == Original(name) ? 1 : 0;
    return count;
  }

 private:
  TempDir dir_;
  std::string root_;
  std::map<std::string, FileState> originals_;
};

ProgramRun RunIn(const Tree& tree, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {}, bool as_nobody = false) {
  std::vector<std::string> full = {KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  LaunchOptions options;
  options.directory = tree.Root();
  options.empty_environment = true;
  options.extra_environment = {"NO_COLOR=1"};
  options.extra_environment.insert(options.extra_environment.end(), environment.begin(),
                                   environment.end());
  options.as_nobody = as_nobody;
  return RunProgram(full, options);
}

// --- the journal's records, taken apart and sealed again -------------

struct Record {
  size_t at;  // offset of its tag in the journal
  std::string tag;
  std::string body;
};

std::vector<Record> RecordsOf(const std::string& journal) {
  std::vector<Record> records;
  size_t at = JournalStartSize;
  while (at + RecordFrameSize <= journal.size()) {
    uint32_t length = ReadLittle32(journal, at + RecordTagSize);
    if (at + RecordFrameSize + length > journal.size()) break;
    records.push_back({at, journal.substr(at, 4), journal.substr(at + 8, length)});
    at += RecordFrameSize + length;
  }
  return records;
}

std::string Little32(uint32_t value) {
  std::string bytes(4, '\0');
  PutLittle32(reinterpret_cast<unsigned char*>(bytes.data()), value);
  return bytes;
}

// The journal made again of records, each with its true length and
// checksum.
std::string Sealed(uint32_t version, const std::vector<Record>& records) {
  std::string journal = std::string(JournalMagic, JournalMagicSize) + Little32(version);
  for (const Record& record : records) {
    std::string framed =
        record.tag + Little32(static_cast<uint32_t>(record.body.size())) + record.body;
    uint32_t crc = Crc32(reinterpret_cast<const unsigned char*>(framed.data()), framed.size());
    journal += framed + Little32(crc);
  }
  return journal;
}

// Where a FILE body's mode lies: after the two paths, four 64-bit
// numbers and the nanoseconds.
size_t ModeAt(const std::string& body) {
  size_t at = 4 + ReadLittle32(body, 0);
  at += 4 + ReadLittle32(body, at);
  return at + 8 * 4 + 4;
}

std::string WalkPathOf(const Record& file) {
  return file.body.substr(4, ReadLittle32(file.body, 0));
}

// The journal's file as the user's tools leave it: the test itself
// writes it as root, so it is handed to whoever runs the undo.
void WriteJournal(const Tree& tree, const std::string& bytes) {
  WriteFile(tree.Journal(), bytes);
  chmod(tree.Journal().c_str(), 0600);
}

// --- trust -----------------------------------------------------------

TEST(JournalTrust, AnUndoObeysOnlyAJournalThisUserCanTrust) {
  struct Case {
    const char* what;
    const char* reason;
    bool needs_root;
    // Makes the journal at journal untrustworthy; the path to undo.
    std::string (*spoil)(const Tree& tree);
  } cases[] = {
      {"owned by another user", "owned by another user", true,
       [](const Tree& tree) {
         EXPECT_EQ(0, chown(tree.Journal().c_str(), NobodyId, NobodyId));
         return tree.Journal();
       }},
      {"group may write", "writable by others", false,
       [](const Tree& tree) {
         chmod(tree.Journal().c_str(), 0620);
         return tree.Journal();
       }},
      {"anyone may write", "writable by others", false,
       [](const Tree& tree) {
         chmod(tree.Journal().c_str(), 0602);
         return tree.Journal();
       }},
      {"a link to it", "a symbolic link", false,
       [](const Tree& tree) {
         std::string link = tree.Dir() + "/link.jnl";
         EXPECT_EQ(0, symlink(tree.Journal().c_str(), link.c_str()));
         return link;
       }},
      {"in a directory anyone may write", "in a directory that others can write", false,
       [](const Tree& tree) {
         std::string open = tree.Dir() + "/open";
         MakeDirectory(open);
         chmod(open.c_str(), 0777);
         EXPECT_EQ(0, rename(tree.Journal().c_str(), (open + "/run.jnl").c_str()));
         return open + "/run.jnl";
       }},
      {"not a regular file", "not a regular file", false,
       [](const Tree& tree) {
         std::string directory = tree.Dir() + "/dir.jnl";
         MakeDirectory(directory);
         return directory;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;  // no other user's file to be had
    Tree tree;
    ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal(), "--exit-codes"}).exit_code);
    std::map<std::string, FileState> branded;
    for (const std::string& name : Tree::Names()) branded[name] = StateOf(tree.Path(name));
    std::string journal = c.spoil(tree);
    ProgramRun undo = RunIn(tree, {"--undo", journal, "--exit-codes"});
    EXPECT_EQ(1, undo.exit_code);
    EXPECT_TRUE(
        HasLine(undo.out, "ERROR: Journal file not trusted: " + journal + " (" + c.reason + ")"))
        << undo.out;
    for (const std::string& name : Tree::Names()) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(StateOf(tree.Path(name)) == branded[name]);
    }
  }

  // Others may write the directory when it is sticky: none can replace
  // this user's file there.
  Tree tree;
  ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal()}).exit_code);
  std::string shared = tree.Dir() + "/shared";
  MakeDirectory(shared);
  chmod(shared.c_str(), 01777);
  ASSERT_EQ(0, rename(tree.Journal().c_str(), (shared + "/run.jnl").c_str()));
  ProgramRun undo = RunIn(tree, {"--undo", shared + "/run.jnl", "--exit-codes"});
  EXPECT_EQ(0, undo.exit_code) << undo.out;
  EXPECT_EQ(5, tree.CountOriginal());
}

TEST(JournalTrust, TheUndoNeverGivesMorePermissionThanTheRunTookAway) {
  Tree tree;
  chmod(tree.Path("a1.zip").c_str(), 0444);
  chmod(tree.Path("a2.zip").c_str(), 0640);
  FileState read_only = StateOf(tree.Path("a1.zip"));
  FileState group_read = StateOf(tree.Path("a2.zip"));
  ASSERT_EQ(0, RunIn(tree, {"/I", "--journal", tree.Journal()}).exit_code);
  // Every entry's mode adds set-user, set-group, sticky and every right
  // but the owner's write.
  std::vector<Record> records = RecordsOf(ReadFile(tree.Journal()));
  for (Record& record : records) {
    if (record.tag != FileTag) continue;
    unsigned char* mode =
        reinterpret_cast<unsigned char*>(record.body.data() + ModeAt(record.body));
    PutLittle32(mode, GetLittle32(mode) | 07555);
  }
  WriteJournal(tree, Sealed(JournalVersion, records));
  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal(), "--exit-codes"});
  EXPECT_EQ(0, undo.exit_code) << undo.out;
  // The bytes and the time come back; the mode keeps no bit it lacks now.
  EXPECT_TRUE(StateOf(tree.Path("a1.zip")) == read_only);
  EXPECT_TRUE(StateOf(tree.Path("a2.zip")) == group_read);
  for (const std::string& name : Tree::Names()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tree.Original(name).bytes, ReadFile(tree.Path(name)));
    EXPECT_EQ(0u, StateOf(tree.Path(name)).mode & 07000);
  }
  ProgramRun again = RunIn(tree, {"--undo", tree.Journal()});
  EXPECT_TRUE(HasLine(again.out, "0 files restored, 5 already as before, 0 not restored."))
      << again.out;
}

// The journal keeps the time each rewrite leaves (its mark, or with /T the
// time the archive had), and an archive whose time is no longer that one
// is not as the run left it.
TEST(JournalTrust, AnArchiveThatLostTheRunsTimeIsLeftAlone) {
  for (const char* switches : {"", "/T"}) {
    SCOPED_TRACE(switches);
    Tree tree;
    std::vector<std::string> args = {"--journal", tree.Journal()};
    if (*switches != '\0') args.push_back(switches);
    ASSERT_EQ(0, RunIn(tree, args).exit_code);
    std::string lines = ShellOutput(
        "python3 " +
        ShellQuote(std::string(KESTOVAN_SOURCE_DIR) + "/tests/support/journal_read.py") +
        " --lines " + ShellQuote(tree.Journal()));
    int entries = 0;
    for (const std::string& line : SplitLines(lines)) {
      std::vector<std::string> fields = SplitLines(line, "\t");
      if (fields.size() < 9) continue;
      ++entries;
      FileState now = StateOf(tree.Path(fields[0].substr(2)));
      EXPECT_EQ(std::to_string(now.seconds), fields[7]) << line;
      EXPECT_EQ(std::to_string(now.nanoseconds), fields[8]) << line;
    }
    EXPECT_EQ(5, entries) << lines;

    // Branded bytes, but an old time that neither the run nor a stop in
    // it gave.
    ASSERT_EQ(0, RunShell("touch -d '2013-01-02 03:04:05' " + ShellQuote(tree.Path("a3.zip"))));
    FileState touched = StateOf(tree.Path("a3.zip"));
    ProgramRun undo = RunIn(tree, {"--undo", tree.Journal(), "--exit-codes"});
    EXPECT_EQ(2, undo.exit_code);
    EXPECT_TRUE(HasLine(undo.out, "Changed since the run:\ta3.zip")) << undo.out;
    EXPECT_TRUE(StateOf(tree.Path("a3.zip")) == touched);
    EXPECT_EQ(4, tree.CountOriginal());
  }
}

TEST(JournalTrust, AJournalOfTheFirstVersionIsStillUndoneUnderTheSameRule) {
  Tree tree;
  ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal()}).exit_code);
  // As the first version wrote it: no rewrite time, no closing record.
  std::vector<Record> first;
  for (Record record : RecordsOf(ReadFile(tree.Journal()))) {
    if (record.tag == DoneTag) continue;
    if (record.tag == FileTag) record.body.resize(record.body.size() - 12);
    first.push_back(record);
  }
  WriteJournal(tree, Sealed(1, first));
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(tree.Journal().c_str(), NobodyId, NobodyId));
    ProgramRun refused = RunIn(tree, {"--undo", tree.Journal(), "--exit-codes"});
    EXPECT_EQ(1, refused.exit_code);
    EXPECT_TRUE(HasLine(refused.out, "ERROR: Journal file not trusted: " + tree.Journal() +
                                         " (owned by another user)"))
        << refused.out;
    EXPECT_EQ(0, tree.CountOriginal());
    ASSERT_EQ(0, chown(tree.Journal().c_str(), 0, 0));
  }
  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal(), "--exit-codes"});
  EXPECT_EQ(0, undo.exit_code) << undo.out;
  EXPECT_TRUE(HasLine(undo.out, "5 files restored, 0 already as before, 0 not restored."))
      << undo.out;
  EXPECT_EQ(5, tree.CountOriginal());
}

TEST(JournalTrust, TheJournalsTextNeverMakesALineOfItsOwn) {
  Tree tree;
  ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal()}).exit_code);
  std::vector<Record> records = RecordsOf(ReadFile(tree.Journal()));
  ASSERT_EQ(std::string(HeaderTag), records[0].tag);
  std::string& head = records[0].body;
  uint32_t date_length = ReadLittle32(head, 8);
  std::string forged = "\x1b]0;owned\x07\x1b[2J\r\nERROR: forged line";
  head = head.substr(0, 8) + Little32(static_cast<uint32_t>(forged.size())) + forged +
         head.substr(12 + date_length);
  WriteJournal(tree, Sealed(JournalVersion, records));
  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal()});
  EXPECT_EQ(5, tree.CountOriginal());
  for (const std::string* text : {&undo.out, &undo.err}) {
    for (std::string line : SplitLines(*text)) {
      while (!line.empty() && line.front() == '\r') line.erase(0, 1);
      EXPECT_NE(0u, line.rfind("ERROR: forged", 0)) << *text;
    }
    EXPECT_EQ(std::string::npos, text->find("\x1b]0;")) << *text;
    EXPECT_EQ(std::string::npos, text->find("\x1b[2J")) << *text;
    EXPECT_EQ(std::string::npos, text->find('\x07')) << *text;
  }
  EXPECT_NE(std::string::npos,
            undo.out.find("Undoing the run of ?]0;owned??[2J??ERROR: forged line"))
      << undo.out;
}

// --- damage ----------------------------------------------------------

TEST(JournalDamage, ADamagedJournalIsNeverASuccess) {
  struct Case {
    const char* what;
    // Spoils the journal's bytes; records are its whole records.
    void (*spoil)(std::string* journal, const std::vector<Record>& records);
    int restored;
    int not_restored;
    int exit_code;
    std::vector<std::string> lines;  // "@" stands for the second entry's offset
  } cases[] = {
      {"the whole journal", [](std::string*, const std::vector<Record>&) {}, 5, 0, 0, {}},
      {"a byte of the second entry's old tail flipped",
       [](std::string* journal, const std::vector<Record>& records) {
         (*journal)[records[2].at + 8 + records[2].body.size() - 40] ^= 0x20;
       },
       4,
       1,
       2,
       {"ERROR: Journal entry damaged: entry 2 at offset @"}},
      {"the second entry's tag spoilt",
       [](std::string* journal, const std::vector<Record>& records) {
         (*journal)[records[2].at] = 'X';
       },
       4,
       1,
       2,
       {"ERROR: Journal entry damaged: entry 2 at offset @"}},
      {"the second entry's length spoilt",
       [](std::string* journal, const std::vector<Record>& records) {
         (*journal)[records[2].at + 5] ^= 0x01;
       },
       1,
       1,
       2,
       {"ERROR: Journal unreadable: from offset @ on"}},
      {"cut after its last entry",
       [](std::string* journal, const std::vector<Record>& records) {
         journal->resize(records.back().at);
       },
       5,
       0,
       0,
       {"The run did not finish: its journal has no closing record (it was stopped or killed)."}},
      {"its closing record torn",
       [](std::string* journal, const std::vector<Record>&) {
         journal->resize(journal->size() - 1);
       },
       5,
       0,
       0,
       {"The run did not finish: its journal has no closing record (it was stopped or killed)."}},
      {"its last entry torn",
       [](std::string* journal, const std::vector<Record>& records) {
         journal->resize(records.back().at - 1);
       },
       4,
       0,
       0,
       {"The run did not finish: its journal has no closing record (it was stopped or killed).",
        "The journal ends in a torn entry; the archive it was written for was never touched."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal()}).exit_code);
    std::string journal = ReadFile(tree.Journal());
    std::vector<Record> records = RecordsOf(journal);
    ASSERT_EQ(7u, records.size());  // the header, five entries, the closing record
    ASSERT_EQ(std::string(DoneTag), records.back().tag);
    std::string second = WalkPathOf(records[2]).substr(2);
    c.spoil(&journal, records);
    WriteJournal(tree, journal);
    ProgramRun undo = RunIn(tree, {"--undo", tree.Journal(), "--exit-codes"});
    EXPECT_EQ(c.exit_code, undo.exit_code) << undo.out;
    char summary[128];
    snprintf(summary, sizeof summary, "%d file%s restored, 0 already as before, %d not restored.",
             c.restored, c.restored == 1 ? "" : "s", c.not_restored);
    EXPECT_TRUE(HasLine(undo.out, summary)) << undo.out;
    EXPECT_EQ(c.restored, tree.CountOriginal());
    for (std::string line : c.lines) {
      size_t at = line.find('@');
      if (at != std::string::npos) line.replace(at, 1, std::to_string(records[2].at));
      EXPECT_TRUE(HasLine(undo.out, line)) << line << "\n" << undo.out;
    }
    // No note that the case does not call for.
    for (const char* word : {"did not finish", "torn"}) {
      bool wanted = false;
      for (const std::string& line : c.lines) wanted |= line.find(word) != std::string::npos;
      EXPECT_EQ(wanted, undo.out.find(word) != std::string::npos) << word << "\n" << undo.out;
    }
    if (c.not_restored > 0) {
      EXPECT_FALSE(StateOf(tree.Path(second)) == tree.Original(second));
    }
  }
}

// --- another user's archive ------------------------------------------

// In an upload area anyone may write, an archive of another user: the
// undo cannot set its time, so it writes nothing at all.
TEST(JournalUndoAsAnotherUser, AnArchiveWhoseTimeCannotBeSetIsNotTouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's archive";
  Tree tree;
  ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal()}).exit_code);
  // The journal and every archive but one are the undoing user's.
  ASSERT_TRUE(GiveTreeToNobody(tree.Dir()));
  ASSERT_EQ(0, chown(tree.Path("a3.zip").c_str(), 0, 0));
  chmod(tree.Path("a3.zip").c_str(), 0666);
  FileState branded = StateOf(tree.Path("a3.zip"));
  ASSERT_NE(tree.Original("a3.zip").bytes, branded.bytes);
  ProgramRun undo = RunIn(tree, {"--undo", tree.Journal(), "--exit-codes"}, {}, true);
  EXPECT_EQ(2, undo.exit_code);
  EXPECT_TRUE(HasLine(undo.out, "Access denied:\ta3.zip")) << undo.out;
  EXPECT_TRUE(HasLine(undo.out, "4 files restored, 0 already as before, 1 not restored."))
      << undo.out;
  EXPECT_TRUE(StateOf(tree.Path("a3.zip")) == branded);
  // The same again: nothing was half done.
  ProgramRun again = RunIn(tree, {"--undo", tree.Journal()}, {}, true);
  EXPECT_TRUE(HasLine(again.out, "0 files restored, 4 already as before, 1 not restored."))
      << again.out;
}

// --- options ---------------------------------------------------------

TEST(JournalOptions, AJournalIsNamedOnlyByTheUserAndOnlyAsAFileName) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string error;  // "" for a run that starts
    int branded;        // archives branded afterwards
  } cases[] = {
      {"--undo in a variable",
       {".", "KESTOVAN.CMT", "/V"},
       {"KESTOVAN_SITE=--undo ../run.jnl"},
       "ERROR: Does not understand the switch: --undo",
       5},
      {"--undo=FILE in a variable",
       {},
       {"KESTOVAN=--undo=../run.jnl"},
       "ERROR: Does not understand the switch: --undo=../run.jnl",
       5},
      {"--journal in a variable",
       {"/R"},
       {"KESTOVAN=--journal ../other.jnl"},
       "ERROR: Does not understand the switch: --journal",
       5},
      {"--journal's file in a variable",
       {"/R", "--journal"},
       {"KESTOVAN=../other.jnl"},
       "ERROR: Needs a file name: --journal",
       5},
      {"a switch after --journal",
       {"/R", "--journal", "-V", "KESTOVAN.CMT"},
       {},
       "ERROR: Needs a file name: --journal",
       5},
      {"an empty argument after --journal",
       {"/R", "--journal", "", "."},
       {},
       "ERROR: Needs a file name: --journal",
       5},
      {"nothing after --journal",
       {"/R", "--journal"},
       {},
       "ERROR: Needs a file name: --journal",
       5},
      {"nothing after --journal=",
       {"/R", "--journal="},
       {},
       "ERROR: Needs a file name: --journal",
       5},
      {"a switch after --undo", {"--undo", "-V"}, {}, "ERROR: Needs a file name: --undo", 5},
      {"an empty argument after --undo",
       {"--undo", "", "../run.jnl"},
       {},
       "ERROR: Needs a file name: --undo",
       5},
      // What may come from a variable still does.
      {"--dry-run, --jobs and --exit-codes in a variable",
       {"/R"},
       {"KESTOVAN=--dry-run --jobs 2 --exit-codes"},
       "",
       5},
      {"--journal=-V names that file", {"/R", "--journal=-V"}, {}, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    ASSERT_EQ(0, RunIn(tree, {"--journal", tree.Journal()}).exit_code);
    std::vector<std::string> args = {"--exit-codes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = RunIn(tree, args, c.environment);
    int branded = 5 - tree.CountOriginal();
    EXPECT_EQ(c.branded, branded);
    if (!c.error.empty()) {
      EXPECT_EQ(1, run.exit_code);
      EXPECT_TRUE(HasLine(run.out, c.error)) << run.out;
      EXPECT_FALSE(FileExists(tree.Dir() + "/other.jnl"));
      EXPECT_FALSE(FileExists(tree.Root() + "/-V"));
    } else {
      EXPECT_EQ(0, run.exit_code) << run.out;
    }
  }
  // A switch's form after --journal, which names a file at the root of
  // the file system; run by a user who could not make it there anyway.
  struct stat status;
  if (lstat("/V", &status) != 0) {
    Tree tree;
    ASSERT_TRUE(GiveTreeToNobody(tree.Dir()));
    ProgramRun run = RunIn(tree, {"--exit-codes", "--journal", "/V", "."}, {}, true);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TRUE(HasLine(run.out, "ERROR: Needs a file name: --journal")) << run.out;
    EXPECT_NE(0, lstat("/V", &status));
  }
  // --journal=-V makes the journal "-V", which an undo names as ./-V.
  Tree tree;
  ASSERT_EQ(0, RunIn(tree, {"--journal=-V", "--exit-codes"}).exit_code);
  EXPECT_EQ(0, tree.CountOriginal());
  ASSERT_TRUE(FileExists(tree.Root() + "/-V"));
  EXPECT_EQ(0, RunIn(tree, {"--undo", "./-V", "--exit-codes"}).exit_code);
  EXPECT_EQ(5, tree.CountOriginal());
}

// A journal made inside the tree under an archive's name is passed by
// without a word, serially and in parallel, and undoes its run.
TEST(JournalOptions, TheRunPassesItsOwnJournalBy) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    Tree tree;
    MakeDirectory(tree.Path("SUB"));
    std::string journal = tree.Path("SUB/run.zip");
    ProgramRun run =
        RunIn(tree, {"--journal", "SUB/run.zip", "--jobs", jobs, "/V", "--exit-codes"});
    EXPECT_EQ(0, run.exit_code) << run.out;
    // Named only in the arguments, never in a line of its own.
    EXPECT_EQ(std::string::npos, run.out.find("\tSUB/run.zip")) << run.out;
    EXPECT_EQ(std::string::npos, run.err.find(": SUB/run.zip")) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("5 new files")) << run.out;
    EXPECT_EQ(0, tree.CountOriginal());
    ProgramRun undo = RunIn(tree, {"--undo", "SUB/run.zip", "--exit-codes"});
    EXPECT_EQ(0, undo.exit_code) << undo.out;
    EXPECT_TRUE(HasLine(undo.out, "5 files restored, 0 already as before, 0 not restored."))
        << undo.out;
    EXPECT_EQ(5, tree.CountOriginal());
  }
}

}  // namespace
