/*
 * Checks how the comment text is found, read and refused before a run. LoadCommentFile fills the
 * global CommentText from one named file; LoadDefaultComment looks for KESTOVAN.CMT in the current
 * directory, then beside the program, and goes on to the second place when the first file is
 * missing or unusable. Both return 0 on success and 1 on failure. Messages are read back from a
 * simulated screen, and the fixture gives each test its own pair of directories.
 */
#include "run/comment_file.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "report/console.h"
#include "state/settings.h"
#include "support/archive.h"
#include "support/descriptors.h"
#include "support/host_files.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/temp_dir.h"

namespace {

// Each test runs in its own current directory, with the program "installed"
// in a directory of its own, and the console on a grid.
class CommentFileTest : public ::testing::Test {
 protected:
  // The order matters: the old directory is remembered before the change, and descriptors are
  // counted last, once the setup has opened whatever it needs.
  void SetUp() override {
    ResetRunState();
    saved_directory_ = CurrentDirectory();
    ASSERT_NE(saved_directory_, "");
    MakeDirectory(work_ / "cwd");
    MakeDirectory(work_ / "bin");
    ASSERT_TRUE(ChangeDirectory(work_ / "cwd"));
    // No program file is created at this path; the tests only need its directory, where the second
    // default comment file is placed.
    std::string program = work_ / "bin/kestovan";
    strcpy(RunSettings.ProgramPath, program.c_str());
    ConsoleStartupOn(&grid_);
    descriptors_ = OpenDescriptors();
  }
  void TearDown() override {
    // Runs after every test, so each path through the loader, failures included, must close what
    // it opened.
    EXPECT_EQ(OpenDescriptors(), descriptors_) << "a comment file was left open";
    ResetRunState();
    // The fixture's members are destroyed after TearDown, so the process has left the temporary
    // directory before its object goes away.
    EXPECT_TRUE(ChangeDirectory(saved_directory_));
  }

  // Rows are joined with line breaks, so a message longer than 80 columns is split in this text.
  // Searches for messages with full paths therefore match only their beginning.
  std::string Screen() const {
    std::string text;
    for (int row = 1; row <= grid_.Rows(); ++row) text += grid_.RowText(row) + "\n";
    return text;
  }
  // Stops at the first NUL, which is why the tests check CommentText.Length separately.
  std::string Comment() const { return std::string(CommentText.Text); }
  // How a full path begins here: "/", or the drive letter on Windows.
  std::string RootStart() const { return work_.path().substr(0, 1); }

  TempDir work_;
  GridScreen grid_{80, 25};
  std::string saved_directory_;
  int descriptors_ = 0;
};

TEST_F(CommentFileTest, DefaultComesFromTheCurrentDirectoryFirst) {
  WriteFile(work_ / "cwd/KESTOVAN.CMT", "From here\r\n");
  WriteFile(work_ / "bin/KESTOVAN.CMT", "From beside the program\r\n");
  EXPECT_EQ(LoadDefaultComment(), 0);
  EXPECT_EQ(Comment(), "From here\r\n");  // the line break belongs to it
  // "From here" is 9 bytes, and the carriage return and line feed make 11.
  EXPECT_EQ(CommentText.Length, 11);
  EXPECT_EQ(Screen().find("ERROR"), std::string::npos);
}

TEST_F(CommentFileTest, DefaultBesideTheProgramWhenTheCurrentDirectoryHasNone) {
  WriteFile(work_ / "bin/KESTOVAN.CMT", "Beside\n");
  EXPECT_EQ(LoadDefaultComment(), 0);
  EXPECT_EQ(Comment(), "Beside\n");
  // The setting keeps the bare name although the file was read from the program's directory.
  EXPECT_STREQ(RunSettings.CommentFileName, "KESTOVAN.CMT");
  EXPECT_EQ(Screen().find("ERROR"), std::string::npos);
}

// An unusable first file is reported but does not end the search; the final "Unable to find"
// message is left out because the second file loads.
TEST_F(CommentFileTest, EmptyFileHereShowsItsErrorAndTheProgramDirectoryOneIsUsed) {
  WriteFile(work_ / "cwd/KESTOVAN.CMT", "");
  WriteFile(work_ / "bin/KESTOVAN.CMT", "Good one");
  EXPECT_EQ(LoadDefaultComment(), 0);
  EXPECT_EQ(Comment(), "Good one");
  EXPECT_NE(Screen().find("ERROR: Could not read from comment file: KESTOVAN.CMT"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(Screen().find("Unable to find"), std::string::npos);
}

TEST_F(CommentFileTest, ADefaultFileThatBeginsWithNulGivesNoComment) {
  // Zero-filled or UTF-16: loaded, it would brand every archive with an
  // empty comment.
  WriteFile(work_ / "cwd/KESTOVAN.CMT", std::string("\0\0\0\0", 4));
  // The length is given explicitly because a string built from the literal alone would end at its
  // first NUL.
  WriteFile(work_ / "bin/KESTOVAN.CMT", std::string("\0B\0e\0", 6));
  EXPECT_EQ(LoadDefaultComment(), 1);
  EXPECT_EQ(CommentText.Length, 0);
  std::string screen = Screen();
  size_t here = screen.find("ERROR: Could not read from comment file: KESTOVAN.CMT");
  size_t unable = screen.find("ERROR: Unable to find the comment file: KESTOVAN.CMT");
  ASSERT_NE(here, std::string::npos) << screen;
  ASSERT_NE(unable, std::string::npos) << screen;
  EXPECT_LT(here, unable);

  // The file in the current directory still begins with NUL, so this success shows that the search
  // passes over it to the one beside the program.
  WriteFile(work_ / "bin/KESTOVAN.CMT", "Beside\n");
  EXPECT_EQ(LoadDefaultComment(), 0);
  EXPECT_EQ(Comment(), "Beside\n");
}

TEST_F(CommentFileTest, NeitherDefaultFileCountsOneError) {
  EXPECT_EQ(LoadDefaultComment(), 1);
  EXPECT_EQ(CommentText.Length, 0);
  EXPECT_NE(Screen().find("ERROR: Unable to find the comment file: KESTOVAN.CMT"),
            std::string::npos)
      << Screen();
}

// The second message carries the path built from the program's directory, which tells the two
// files apart. The positions on screen confirm the order: current directory, program directory,
// then giving up.
TEST_F(CommentFileTest, BothDefaultFilesEmptyNameTheFullPathBuiltThenGiveUp) {
  WriteFile(work_ / "cwd/KESTOVAN.CMT", "");
  WriteFile(work_ / "bin/KESTOVAN.CMT", "");
  EXPECT_EQ(LoadDefaultComment(), 1);
  std::string screen = Screen();
  size_t here = screen.find("ERROR: Could not read from comment file: KESTOVAN.CMT");
  // The grid row is 80 columns; the built name may wrap, so look for its start.
  size_t beside = screen.find("ERROR: Could not read from comment file: " + RootStart());
  size_t unable = screen.find("ERROR: Unable to find the comment file: KESTOVAN.CMT");
  ASSERT_NE(here, std::string::npos) << screen;
  ASSERT_NE(beside, std::string::npos) << screen;
  ASSERT_NE(unable, std::string::npos) << screen;
  EXPECT_LT(here, beside);
  EXPECT_LT(beside, unable);
}

TEST_F(CommentFileTest, OnlyTheFirst8192BytesAreRead) {
  std::string bytes;
  // Running letters instead of one repeated byte make a shifted or misplaced block show up in the
  // comparison.
  for (int i = 0; i < 9000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  WriteFile(work_ / "long.cmt", bytes);
  EXPECT_EQ(LoadCommentFile((work_ / "long.cmt").c_str()), 0);
  EXPECT_EQ(CommentText.Length, 8192);
  // The terminator sits behind the full 8192 bytes, so the text buffer must hold at least one byte
  // more than is read.
  EXPECT_EQ(CommentText.Text[8192], '\0');
  EXPECT_EQ(Comment(), bytes.substr(0, 8192));
  EXPECT_EQ(Screen().find("ERROR"), std::string::npos);
}

// Length counts the bytes before the first NUL, not the bytes read: 7 bytes with a NUL at index 3
// give 3. A file named directly may yield length 0 and still succeed, while the default lookup
// rejects such a file.
TEST_F(CommentFileTest, NulByteEndsTheComment) {
  struct Case {
    const char* what;
    std::string bytes;
    int length;
  } cases[] = {
      {"NUL at 3", std::string("abc\0def", 7), 3},
      {"NUL first", std::string("\0def", 4), 0},
      {"NUL last", std::string("abcdef\0", 7), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommentText = {};
    WriteFile(work_ / "zero.cmt", c.bytes);
    // A file that begins with NUL still counts as loaded.
    EXPECT_EQ(LoadCommentFile((work_ / "zero.cmt").c_str()), 0);
    EXPECT_EQ(CommentText.Length, c.length);
    EXPECT_EQ(Comment(), c.bytes.substr(0, static_cast<size_t>(c.length)));
  }
}

// Silence is right here because the default lookup treats a missing file as normal and prints its
// own message at the end. The earlier comment must survive, as nothing was read to replace it.
TEST_F(CommentFileTest, MissingFileSaysNothingAndLeavesTheCommentAlone) {
  strcpy(CommentText.Text, "kept");
  CommentText.Length = 4;
  EXPECT_EQ(LoadCommentFile((work_ / "absent.cmt").c_str()), 1);
  EXPECT_EQ(Comment(), "kept");
  EXPECT_EQ(CommentText.Length, 4);
  EXPECT_EQ(Screen().find("ERROR"), std::string::npos);
}

TEST_F(CommentFileTest, FailedReadLeavesTheReadResultInLength) {
  // A directory opens for reading but every read of it fails (on Windows
  // it does not open, as a missing file).
#ifndef _WIN32
  MakeDirectory(work_ / "folder.cmt");
  EXPECT_EQ(LoadCommentFile((work_ / "folder.cmt").c_str()), 1);
  // Length holds what the read returned: -1 for a failed read, 0 for an empty file below. Both
  // count as failures, so callers must go by the return value.
  EXPECT_EQ(CommentText.Length, -1);
  EXPECT_NE(Screen().find("ERROR: Could not read from comment file: " + RootStart()),
            std::string::npos)
      << Screen();
#endif

  CommentText = {};
  WriteFile(work_ / "empty.cmt", "");
  EXPECT_EQ(LoadCommentFile((work_ / "empty.cmt").c_str()), 1);
  EXPECT_EQ(CommentText.Length, 0);
}

TEST_F(CommentFileTest, VerboseEchoesTheComment) {
  WriteFile(work_ / "echo.cmt", "Echoed text");
  EXPECT_EQ(LoadCommentFile((work_ / "echo.cmt").c_str()), 0);
  EXPECT_EQ(Screen().find("Echoed text"), std::string::npos);

  CommentText = {};
  RunSettings.Verbose = 1;
  EXPECT_EQ(LoadCommentFile((work_ / "echo.cmt").c_str()), 0);
  EXPECT_NE(Screen().find("Echoed text"), std::string::npos) << Screen();
}

// A comment holding the end record signature would make readers take the
// comment for the end record, so such a comment is refused.
TEST_F(CommentFileTest, CommentHoldingAZipSignatureIsRefused) {
  // Together with the four signature bytes this makes 8194 bytes, so the read ends after "PK" and
  // the signature is never complete. With 8188 bytes in front, it ends exactly at 8192 and is
  // refused.
  std::string filler(8190, 'x');
  // Only the text that would be stored is searched: a signature behind the first NUL does no harm.
  // The other record signatures are allowed inside a comment, and the leading blank in the last
  // case keeps PK 03 04 away from the first byte, where it would mean an archive.
  struct Case {
    const char* what;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"in the middle", std::string("abc PK\x05\x06 def"), true},
      {"at the start", std::string("PK\x05\x06"), true},
      {"last four bytes read", std::string(8188, 'x') + "PK\x05\x06", true},
      {"behind the NUL", std::string("abc\0PK\x05\x06", 8), false},
      {"cut by the 8192-byte read", filler + "PK\x05\x06", false},
      {"other signatures", std::string(" PK\x03\x04 PK\x01\x02 PK\x05"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommentText = {};
    // The console keeps pointing at this same object, so assigning a blank grid clears the
    // messages of the previous case without a new startup.
    grid_ = GridScreen(80, 25);
    WriteFile(work_ / "sig.cmt", c.bytes);
    int result = LoadCommentFile((work_ / "sig.cmt").c_str());
    if (c.refused) {
      EXPECT_EQ(result, 1);
      // A refused comment must not stay loaded, so the length is back at 0.
      EXPECT_EQ(CommentText.Length, 0);
      EXPECT_NE(Screen().find("ERROR: Comment holds a ZIP signature: " + RootStart()),
                std::string::npos)
          << Screen();
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_GT(CommentText.Length, 0);
      EXPECT_EQ(Screen().find("ERROR"), std::string::npos) << Screen();
    }
  }
}

// An archive named where the comment file goes would otherwise give
// every archive of the tree the bytes before its first NUL.
TEST_F(CommentFileTest, ACommentFileThatIsAZipArchiveIsRefused) {
  // An archive with one entry, which begins with the local header signature PK 03 04.
  const std::string archive = BuildZip({{"a.txt", "alpha"}}, "");
  // The four signature bytes at the very start decide, whatever follows them. One blank in front,
  // only three of the bytes, or a different record signature makes the file an ordinary comment,
  // loaded unchanged.
  struct Case {
    const char* what;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"a real archive", archive, true},
      {"the signature alone", std::string("PK\x03\x04"), true},
      {"the signature and text", std::string("PK\x03\x04 is how archives begin"), true},
      {"the signature after the first byte", std::string(" PK\x03\x04"), false},
      {"three bytes of it", std::string("PK\x03"), false},
      {"a central header first", std::string("PK\x01\x02"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommentText = {};
    grid_ = GridScreen(80, 25);
    WriteFile(work_ / "GAMES.ZIP", c.bytes);
    int result = LoadCommentFile((work_ / "GAMES.ZIP").c_str());
    if (c.refused) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(CommentText.Length, 0);
      EXPECT_EQ(Comment(), "") << "nothing is loaded";
      EXPECT_NE(Screen().find("ERROR: Comment file is a ZIP archive: " + RootStart()),
                std::string::npos)
          << Screen();
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Comment(), c.bytes);
      EXPECT_EQ(Screen().find("ERROR"), std::string::npos) << Screen();
    }
  }
}

// A refusal for being an archive is handled like an empty file: the message names the file in the
// current directory, and the search moves on.
TEST_F(CommentFileTest, DefaultLookupGoesOnPastAZipArchive) {
  WriteFile(work_ / "cwd/KESTOVAN.CMT", BuildZip({{"a.txt", "alpha"}}, ""));
  WriteFile(work_ / "bin/KESTOVAN.CMT", "good");
  EXPECT_EQ(LoadDefaultComment(), 0);
  EXPECT_EQ(Comment(), "good");
  EXPECT_NE(Screen().find("ERROR: Comment file is a ZIP archive: KESTOVAN.CMT"), std::string::npos)
      << Screen();
  EXPECT_EQ(Screen().find("Unable to find"), std::string::npos) << Screen();
}

// The same holds for a comment with the end record signature inside: the refused text must be
// fully replaced by the second file's.
TEST_F(CommentFileTest, DefaultLookupGoesOnPastARefusedComment) {
  WriteFile(work_ / "cwd/KESTOVAN.CMT", "bad PK\x05\x06");
  WriteFile(work_ / "bin/KESTOVAN.CMT", "good");
  EXPECT_EQ(LoadDefaultComment(), 0);
  EXPECT_EQ(Comment(), "good");
  EXPECT_NE(Screen().find("ERROR: Comment holds a ZIP signature: KESTOVAN.CMT"), std::string::npos)
      << Screen();
}

}  // namespace
