#include "run/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "run/settings.h"
#include "support/archive.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/temp_dir.h"

namespace {

TEST(HeaderLineTest, PiecesFollowTheSettings) {
  struct Case {
    const char* what;
    int reprocess, bufstep, old_stamp, ignore_attrib;
    const char* name;
    const char* line;
  } cases[] = {
      {"defaults", 0, 2048, 0, 0, "KESTOVAN.CMT",
       "\r\nProcessing new ZIP files. Comment from KESTOVAN.CMT\r\n"},
      {"reprocess", 1, 2048, 0, 0, "KESTOVAN.CMT",
       "\r\nReprocessing all ZIP files. Comment from KESTOVAN.CMT\r\n"},
      {"bufstep", 0, 4096, 0, 0, "c.cmt", "\r\nProcessing new ZIP files. Comment from c.cmt (BS)\r\n"},
      {"old mark", 0, 2048, 1, 0, "c.cmt", "\r\nProcessing new ZIP files. Comment from c.cmt (OLD)\r\n"},
      {"attributes", 0, 2048, 0, 1, "c.cmt",
       "\r\nProcessing new ZIP files. Comment from c.cmt (ATTR)\r\n"},
      {"all of them in order", 1, 256, 1, 1, "sub/x.cmt",
       "\r\nReprocessing all ZIP files. Comment from sub/x.cmt (BS) (OLD) (ATTR)\r\n"},
      {"percent signs stay text", 0, 2048, 0, 0, "100%s%n.cmt",
       "\r\nProcessing new ZIP files. Comment from 100%s%n.cmt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunState();
    RunSettings.Reprocess = c.reprocess;
    RunSettings.Bufstep = c.bufstep;
    RunSettings.OldTimeStamp = c.old_stamp;
    RunSettings.IgnoreAttrib = c.ignore_attrib;
    char line[512];
    ComposeHeaderLine(c.name, line, sizeof line);
    EXPECT_EQ(std::string(line), c.line);
  }
  ResetRunState();
}

TEST(HeaderLineTest, ALineCutToFitStillEnds) {
  ResetRunState();
  std::string name(300, 'n');
  char line[64];
  ComposeHeaderLine(name.c_str(), line, sizeof line);
  std::string text = line;
  EXPECT_EQ(text.size(), 63u);
  EXPECT_EQ(text.substr(0, 41), "\r\nProcessing new ZIP files. Comment from ");
  EXPECT_EQ(text.substr(61), "\r\n");
}

// The program run as a user runs it, in a directory of its own.
class DriverRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir_ / "tree");
    original_ = BuildZip({{"a.txt", "alpha"}}, "old comment");
    WriteFile(dir_ / "tree/a.zip", original_);
  }
  ProgramRun Run(const std::vector<std::string>& args, OutputTo output = OutputTo::File) {
    std::vector<std::string> full = {KestovanBinary()};
    full.insert(full.end(), args.begin(), args.end());
    // No KESTOVAN variables of the test's own environment reach the run.
    return RunProgram(full, dir_ / "tree", {"NO_COLOR=1"}, output);
  }
  TempDir dir_;
  std::string original_;
};

TEST_F(DriverRunTest, NoCommentFileGivesTheHintAndNoWalk) {
  ProgramRun run = Run({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("ERROR: Unable to find the comment file: KESTOVAN.CMT"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Type Kestovan /? for a command summary."), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("branded"), std::string::npos) << run.err;
  // The hint is for the console only; the error line has its log copy.
  EXPECT_EQ(run.out.find("Type Kestovan"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Unable to find the comment file:"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  EXPECT_FALSE(FileExists(dir_ / "tree/Kestovan.TMP"));
}

TEST_F(DriverRunTest, DefaultCommentBrandsTheTree) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Stamped by the test\r\n");
  ProgramRun run = Run({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("Processing new ZIP files. Comment from KESTOVAN.CMT"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("Type Kestovan"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Comment used: Stamped by the test"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Processing new ZIP files. Comment from KESTOVAN.CMT"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(UnzipComment(dir_ / "tree/a.zip"), "Stamped by the test\n");
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Stamped by the test\r\n");
  EXPECT_TRUE(UnzipTestPasses(dir_ / "tree/a.zip"));
  EXPECT_FALSE(FileExists(dir_ / "tree/Kestovan.TMP"));
}

TEST_F(DriverRunTest, CommentFileNameWithPercentSignsIsShownAsTyped) {
  WriteFile(dir_ / "tree/100%s%d.cmt", "Percent");
  ProgramRun run = Run({"100%s%d.cmt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("Processing new ZIP files. Comment from 100%s%d.cmt"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Comment from 100%s%d.cmt"), std::string::npos) << run.out;
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Percent");
}

// A named comment file that gives no comment (it begins with NUL) never
// lets the default file stand in for it.
TEST_F(DriverRunTest, ANamedCommentFileThatGivesNoCommentStopsTheRun) {
  WriteFile(dir_ / "zeros.cmt", std::string(4096, '\0'));
  WriteFile(dir_ / "utf16.cmt", std::string("\0H\0i\0\r\0\n", 8));
  WriteFile(dir_ / "good.cmt", "Named");
  struct Case {
    const char* what;
    std::string default_comment;  // "" for no KESTOVAN.CMT
    std::vector<std::string> args;
    std::string named;  // the file the error line names, "" for a run
  } cases[] = {
      {"zero-filled, default present", "Default", {"../zeros.cmt"}, "../zeros.cmt"},
      {"zero-filled, no default", "", {"../zeros.cmt"}, "../zeros.cmt"},
      {"a device of zeros", "Default", {"/dev/zero"}, "/dev/zero"},
      {"UTF-16 text", "Default", {"../utf16.cmt"}, "../utf16.cmt"},
      {"a later file gives the comment", "Default", {"../zeros.cmt", "../good.cmt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "tree/a.zip", original_);
    if (c.default_comment.empty()) {
      unlink((dir_ / "tree/KESTOVAN.CMT").c_str());
    } else {
      WriteFile(dir_ / "tree/KESTOVAN.CMT", c.default_comment);
    }
    ProgramRun run = Run(c.args);
    EXPECT_EQ(run.exit_code, 0);
    if (c.named.empty()) {
      EXPECT_NE(run.err.find("Processing new ZIP files. Comment from ../good.cmt"), std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
      EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Named");
      EXPECT_TRUE(UnzipTestPasses(dir_ / "tree/a.zip"));
      continue;
    }
    std::string error = "ERROR: Could not read from comment file: " + c.named;
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(error), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("KESTOVAN.CMT"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Comment used:"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Type Kestovan /? for a command summary."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  }
}

TEST_F(DriverRunTest, AnArchiveNamedAsTheCommentFileStopsTheRun) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Never used");
  ProgramRun run = Run({"a.zip"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("ERROR: Comment file is a ZIP archive: a.zip"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("ERROR: Comment file is a ZIP archive: a.zip"), std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("Type Kestovan /? for a command summary."), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Comment used:"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "old comment");
}

TEST_F(DriverRunTest, HelpEndsTheRunBeforeAnythingIsTouched) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Never used");
  for (const char* help : {"/?", "-h", "--help"}) {
    SCOPED_TRACE(help);
    ProgramRun run = Run({help});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.find("ZIP files. Comment from"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Type Kestovan"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("No files branded"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir_ / "tree/a.zip"), original_);
  }
}

TEST_F(DriverRunTest, ExitCodeIsZeroOnEveryPathAndDevNullGetsNoLog) {
  WriteFile(dir_ / "tree/KESTOVAN.CMT", "Quiet");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"plain run", {}},
      {"unknown switch", {"/Z"}},
      {"missing comment file", {"missing.cmt"}},
      {"help", {"/?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.args, OutputTo::File).exit_code, 0);
    EXPECT_EQ(Run(c.args, OutputTo::Pipe).exit_code, 0);
    ProgramRun quiet = Run(c.args, OutputTo::DevNull);
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, "");
  }
  EXPECT_EQ(PythonZipComment(dir_ / "tree/a.zip"), "Quiet");
}

}  // namespace
