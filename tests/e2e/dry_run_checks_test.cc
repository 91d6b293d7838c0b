// The dry run's own checks, each on the one archive that needs it: write
// permission that this user lacks on a file that is not read-only, the
// right to lift the read-only attribute with /I, the file size limit to
// the byte; and the start-up probe, which a dry run never makes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/archive.h"
#include "support/child.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string Comment = "Predicted to the byte";

// An archive of exactly size bytes with no comment.
std::string ArchiveOfSize(size_t size) {
  std::string probe = BuildZip({{"f.bin", std::string(100, 'f')}}, "");
  EXPECT_GT(size, probe.size() - 100);
  std::string archive = BuildZip({{"f.bin", std::string(size - (probe.size() - 100), 'f')}}, "");
  EXPECT_EQ(size, archive.size());
  return archive;
}

class DryRunChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0711));
    tree_ = dir_ / "tree";
    MakeDirectory(tree_);
    WriteFile(tree_ + "/KESTOVAN.CMT", Comment);
  }

  std::string Path(const std::string& name) const { return tree_ + "/" + name; }

  // Runs the program as nobody (when the tests run as root) under a file
  // size limit of blocks x 512 bytes.
  ProgramRun Run(const std::vector<std::string>& args, int blocks) {
    std::vector<std::string> full = {
        "/bin/sh", "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
        KestovanBinary()};
    full.insert(full.end(), args.begin(), args.end());
    LaunchOptions options;
    options.directory = tree_;
    options.extra_environment = {"NO_COLOR=1"};
    options.as_nobody = true;
    return RunProgram(full, options);
  }

  TempDir dir_;
  std::string tree_;
};

// Each row: the archive, the switches, the line the real run gives, and
// the dry run's prediction of it.
TEST_F(DryRunChecksTest, EachCheckPredictsTheRealRunsLine) {
  const bool root = geteuid() == 0;
  // The new size of an archive with no comment: its size and the comment.
  constexpr int Blocks = 4;
  const size_t limit = Blocks * 512;
  struct Row {
    const char* what;
    const char* name;
    std::string bytes;
    unsigned mode;
    bool others;  // owned by another user than the one running
    std::vector<std::string> switches;
    const char* line;
    const char* predicted;
  };
  const Row rows[] = {
      {"another's archive, writable only by its owner",
       "OTHERS.ZIP",
       ArchiveOfSize(300),
       0644,
       true,
       {},
       "Access denied:\tOTHERS.ZIP",
       "Access denied:\tOTHERS.ZIP"},
      {"another's read-only archive, with /I",
       "OTHERSRO.ZIP",
       ArchiveOfSize(300),
       0444,
       true,
       {"-I"},
       "Access denied:\tOTHERSRO.ZIP",
       "Access denied:\tOTHERSRO.ZIP"},
      {"its own read-only archive, with /I",
       "OWNRO.ZIP",
       ArchiveOfSize(300),
       0444,
       false,
       {"-I"},
       "Branded OK:\tOWNRO.ZIP",
       "Would be branded:\tOWNRO.ZIP"},
      {"a rewrite that ends at the size limit",
       "FITS.ZIP",
       ArchiveOfSize(limit - Comment.size()),
       0644,
       false,
       {},
       "Branded OK:\tFITS.ZIP",
       "Would be branded:\tFITS.ZIP"},
      {"a rewrite a byte past the size limit",
       "PAST.ZIP",
       ArchiveOfSize(limit - Comment.size() + 1),
       0644,
       false,
       {},
       "Could not write to:\tPAST.ZIP",
       "Could not write to:\tPAST.ZIP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.others && !root) continue;  // only root can hand a file to another user
    RunShell("rm -f " + ShellQuote(tree_) + "/*.ZIP");
    WriteFile(Path(row.name), row.bytes);
    ASSERT_TRUE(GiveTreeToNobody(tree_));
    if (row.others) {
      ASSERT_EQ(0, chown(Path(row.name).c_str(), 0, 0));
    }
    ASSERT_EQ(0, chmod(Path(row.name).c_str(), row.mode));
    std::vector<std::string> dry_args = {"--dry-run", "-V"};
    std::vector<std::string> real_args = {"-V"};
    dry_args.insert(dry_args.end(), row.switches.begin(), row.switches.end());
    real_args.insert(real_args.end(), row.switches.begin(), row.switches.end());
    ProgramRun dry = Run(dry_args, Blocks);
    EXPECT_EQ(row.bytes, ReadFile(Path(row.name)));
    ProgramRun real = Run(real_args, Blocks);
    EXPECT_NE(std::string::npos, real.out.find(row.line)) << real.out;
    EXPECT_NE(std::string::npos, dry.out.find(row.predicted)) << dry.out;
  }
}

// The probe would create and delete a file in the start directory (its
// times would move) and put the old-type mark into the header; the dry
// run makes no probe.
TEST_F(DryRunChecksTest, TheDryRunMakesNoProbe) {
  WriteFile(Path("A.ZIP"), ArchiveOfSize(300));
  RunShell("touch -d '2001-05-17 14:37:10.5' " + ShellQuote(tree_));
  struct stat before;
  ASSERT_EQ(0, stat(tree_.c_str(), &before));
  ProgramRun dry = RunProgram({KestovanBinary(), "--dry-run"}, tree_, {"NO_COLOR=1"});
  struct stat after;
  ASSERT_EQ(0, stat(tree_.c_str(), &after));
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
  EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
  EXPECT_NE(std::string::npos,
            dry.out.find("Dry run: Processing new ZIP files. Comment from KESTOVAN.CMT"))
      << dry.out;
  EXPECT_EQ(std::string::npos, dry.out.find("(OLD)")) << dry.out;
  EXPECT_EQ(std::string::npos, dry.err.find("(OLD)")) << dry.err;
  // This host drops the normal mark's 62 seconds: a real run's probe says
  // so in the header.
  ProgramRun real = RunProgram({KestovanBinary()}, tree_, {"NO_COLOR=1"});
  EXPECT_NE(std::string::npos, real.out.find("Comment from KESTOVAN.CMT (OLD)")) << real.out;
}

}  // namespace
