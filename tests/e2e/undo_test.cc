// The undo of a journalled run, against the built program, on what its
// promises rest on: entries taken back from the last to the first, a key
// that stops it, an archive made read-only since the run left alone, a
// file of the same name that is not the archive the run changed, and a
// journal that does not begin with its header.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/archive.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

constexpr char Comment[] = "Branded, then taken back";

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = dir_ / "tree";
    MakeDirectory(tree_);
    WriteFile(tree_ + "/KESTOVAN.CMT", Comment);
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
      WriteFile(Path(name), BuildZip({{"f.txt", std::string("bytes of ") + name}}, "old"));
      RunShell("touch -d '2011-04-05 10:20:31.123456789' " + ShellQuote(Path(name)));
      originals_.push_back(ReadFile(Path(name)));
    }
  }

  std::string Path(const std::string& name) const { return tree_ + "/" + name; }
  std::string Journal() const { return dir_ / "run.journal"; }

  ProgramRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> full = {KestovanBinary()};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(full, tree_, {"NO_COLOR=1"});
  }

  static int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }

  static std::string Stamp(const std::string& path) {
    return ShellOutput("stat -c '%y %a' " + ShellQuote(path));
  }

  TempDir dir_;
  std::string tree_;
  std::vector<std::string> originals_;
};

// Two names of one archive, both branded (/R brands the second name again
// over the first name's rewrite): each entry holds what the one before it
// left, so only the last first gives the archive back.
TEST_F(UndoTest, EntriesAreTakenBackFromTheLastToTheFirst) {
  ASSERT_EQ(0, link(Path("a.zip").c_str(), Path("second-name.zip").c_str()));
  std::string stamp = Stamp(Path("a.zip"));
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    unlink(Journal().c_str());
    ProgramRun run = Run({"-R", "-V", "--jobs", jobs, "--journal", Journal()});
    ASSERT_EQ(0, run.exit_code);
    ASSERT_EQ(4, Count(run.out, "Branded OK:\t")) << run.out;
    ASSERT_NE(originals_[0], ReadFile(Path("a.zip")));
    ProgramRun undo = Run({"-V", "--undo", Journal()});
    EXPECT_EQ(0, Count(undo.out, "Changed since the run:\t")) << undo.out;
    EXPECT_NE(std::string::npos, undo.out.find(", 0 not restored.")) << undo.out;
    EXPECT_EQ(originals_[0], ReadFile(Path("a.zip")));
    EXPECT_EQ(stamp, Stamp(Path("a.zip")));
    EXPECT_EQ(originals_[1], ReadFile(Path("b.zip")));
  }
}

// A key waiting when the undo starts stops it after the entry in hand: the
// last entry is taken back and no other.
TEST_F(UndoTest, AKeyStopsTheUndoAfterTheEntryInHand) {
  ProgramRun run = Run({"--journal", Journal()});
  ASSERT_EQ(0, run.exit_code);
  PtyOptions options;
  options.directory = tree_;
  options.type_ahead = "q";
  options.stdout_path = dir_ / "undo.log";
  options.extra_environment = {"NO_COLOR=1"};
  PtyProcess program;
  ASSERT_TRUE(program.Start({KestovanBinary(), "-V", "--undo", Journal()}, options));
  program.WaitForExit();
  std::string log = ReadFile(dir_ / "undo.log");
  EXPECT_NE(std::string::npos, log.find("Processing was aborted by user!")) << log;
  EXPECT_EQ(1, Count(log, "Restored:\t")) << log;
  int restored = 0;
  const char* names[] = {"a.zip", "b.zip", "c.zip"};
  for (int i = 0; i < 3; ++i) {
    if (ReadFile(Path(names[i])) == originals_[static_cast<size_t>(i)]) ++restored;
  }
  EXPECT_EQ(1, restored);
}

// The run found the archive writable; made read-only after it, by someone
// who meant it, the archive is not the undo's to lift, also for root.
TEST_F(UndoTest, AnArchiveMadeReadOnlyAfterTheRunIsLeftAsItIs) {
  ProgramRun run = Run({"--journal", Journal()});
  ASSERT_EQ(0, run.exit_code);
  ASSERT_EQ(0, chmod(Path("b.zip").c_str(), 0444));
  std::string branded = ReadFile(Path("b.zip"));
  std::string stamp = Stamp(Path("b.zip"));
  ProgramRun undo = Run({"-V", "--undo", Journal()});
  EXPECT_NE(std::string::npos, undo.out.find("Access denied:\tb.zip")) << undo.out;
  EXPECT_EQ(branded, ReadFile(Path("b.zip")));
  EXPECT_EQ(stamp, Stamp(Path("b.zip")));
  EXPECT_EQ(originals_[0], ReadFile(Path("a.zip")));
}

// A file put in the archive's place after the run, with the very bytes the
// run left, is another file: the undo leaves it alone.
TEST_F(UndoTest, AFileInTheArchivesPlaceIsNotTheArchive) {
  ProgramRun run = Run({"--journal", Journal()});
  ASSERT_EQ(0, run.exit_code);
  std::string branded = ReadFile(Path("c.zip"));
  ASSERT_EQ(0, RunShell("cp -p " + ShellQuote(Path("c.zip")) + " " + ShellQuote(Path("c.new")) +
                        " && mv " + ShellQuote(Path("c.new")) + " " + ShellQuote(Path("c.zip"))));
  ProgramRun undo = Run({"-V", "--undo", Journal()});
  EXPECT_NE(std::string::npos, undo.out.find("Changed since the run:\tc.zip")) << undo.out;
  EXPECT_EQ(branded, ReadFile(Path("c.zip")));
  EXPECT_EQ(originals_[0], ReadFile(Path("a.zip")));
}

// A journal whose first record is whole but is not the header (here the
// header record retagged, its checksum made anew) is no journal.
TEST_F(UndoTest, AJournalThatDoesNotBeginWithItsHeaderIsRefused) {
  ProgramRun run = Run({"--journal", Journal()});
  ASSERT_EQ(0, run.exit_code);
  std::string bad = dir_ / "retagged.journal";
  ASSERT_EQ(0, RunShell("python3 -c '\n"
                        "import sys, zlib, struct\n"
                        "data = bytearray(open(sys.argv[1], \"rb\").read())\n"
                        "at = 12\n"
                        "assert data[at:at + 4] == b\"HEAD\"\n"
                        "length = struct.unpack_from(\"<I\", data, at + 4)[0]\n"
                        "data[at:at + 4] = b\"FILE\"\n"
                        "end = at + 8 + length\n"
                        "struct.pack_into(\"<I\", data, end, zlib.crc32(bytes(data[at:end])))\n"
                        "open(sys.argv[2], \"wb\").write(data)\n"
                        "' " +
                        ShellQuote(Journal()) + " " + ShellQuote(bad)));
  std::string branded = ReadFile(Path("a.zip"));
  ProgramRun undo = Run({"-V", "--undo", bad});
  EXPECT_NE(std::string::npos, undo.out.find("Not a journal file:")) << undo.out;
  EXPECT_EQ(std::string::npos, undo.out.find("Restored:")) << undo.out;
  EXPECT_EQ(branded, ReadFile(Path("a.zip")));
}

}  // namespace
