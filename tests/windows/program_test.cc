// kestovan.exe itself on the Windows drive: share modes between two
// processes, the attribute word under /I, UTF-16 arguments.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/windows_host.h"
#include "support/archive.h"
#include "support/run_state.h"
#include "support/temp_dir.h"
#include "windows/windows_support.h"

namespace {

const std::string Comment = "Stamped on Windows";

class WindowsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    WriteFile(dir / "bbs.cmt", Comment);
  }
  void TearDown() override { ResetRunState(); }
  bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
  }
  TempDir dir;
};

TEST_F(WindowsProgram, AnArchiveHeldOpenElsewhereIsAccessDenied) {
  WriteFile(dir / "busy.zip", BuildZip({{"a.txt", "alpha"}}, ""));
  WriteFile(dir / "free.zip", BuildZip({{"b.txt", "beta"}}, ""));
  const std::string before = ReadFile(dir / "busy.zip");
  int64_t size = 0;
  FileHandle held = OpenArchive((dir / "busy.zip").c_str(), &size);
  ASSERT_NE(NoFile, held);
  WindowsRun run = RunKestovanExe({"bbs.cmt", "/V"}, dir.path());
  CloseFile(held);
  EXPECT_EQ(0u, run.exit_code);
  EXPECT_TRUE(Contains(run.out, "Access denied:\tbusy.zip\r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\tfree.zip\r\n")) << run.out;
  EXPECT_EQ(before, ReadFile(dir / "busy.zip"));
  EXPECT_EQ(Comment, EndRecordComment(ReadFile(dir / "free.zip")));
}

TEST_F(WindowsProgram, IgnoreAttributesPutsTheWordBackExactly) {
  const DWORD word = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  WriteFile(dir / "guarded.zip", BuildZip({{"a.txt", "alpha"}}, "old"));
  ASSERT_TRUE(SetFileAttributesW(Wide(dir / "guarded.zip").c_str(), word));
  // The word as the listing shows it (the system may add the archive bit).
  const DWORD listed = GetFileAttributesW(Wide(dir / "guarded.zip").c_str());
  ASSERT_EQ(word, listed & word);

  WindowsRun refused = RunKestovanExe({"bbs.cmt", "/V"}, dir.path());
  EXPECT_TRUE(Contains(refused.out, "Access denied:\tguarded.zip\r\n")) << refused.out;
  EXPECT_EQ("old", EndRecordComment(ReadFile(dir / "guarded.zip")));

  WindowsRun forced = RunKestovanExe({"bbs.cmt", "/V", "/I"}, dir.path());
  EXPECT_TRUE(Contains(forced.out, "(OLD) (ATTR)")) << forced.out;
  EXPECT_TRUE(Contains(forced.out, "Branded OK:\tguarded.zip\r\n")) << forced.out;
  EXPECT_EQ(Comment, EndRecordComment(ReadFile(dir / "guarded.zip")));
  EXPECT_EQ(listed, GetFileAttributesW(Wide(dir / "guarded.zip").c_str()));
}

TEST_F(WindowsProgram, ArgumentsArriveAsUtf8WhateverTheCodePage) {
  // The arguments are one line split at blanks, so the name has none.
  const std::string folder = "\xc3\x84rchiv\xe3\x82\xab";  // "Ärchivカ"
  const std::string archive = "Caf\xc3\xa9.zip";
  MakeDirectory(dir / folder);
  WriteFile(dir / (folder + "\\" + archive), BuildZip({{"a.txt", "alpha"}}, ""));
  WindowsRun run = RunKestovanExe({folder, "bbs.cmt", "/V"}, dir.path());
  EXPECT_TRUE(Contains(run.out, "Arguments passed: " + folder + " bbs.cmt /V \r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\t" + archive + "\r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Comment from bbs.cmt (OLD)\r")) << run.out;
  EXPECT_EQ(Comment, EndRecordComment(ReadFile(dir / (folder + "\\" + archive))));
}

TEST_F(WindowsProgram, VariablesStartingWithTheProgramNameAreArguments) {
  WriteFile(dir / "a.zip", BuildZip({{"a.txt", "alpha"}}, ""));
  WindowsRun run = RunKestovanExe({"bbs.cmt"}, dir.path(), {"kestovan_more=/V"});
  EXPECT_TRUE(Contains(run.out, "Arguments passed: bbs.cmt /V \r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\ta.zip\r\n")) << run.out;
}

TEST_F(WindowsProgram, TheDefaultCommentFileIsFoundBesideTheProgram) {
  MakeDirectory(dir / "bin");
  MakeDirectory(dir / "work");
  const std::string program = dir / "bin\\kestovan.exe";
  ASSERT_TRUE(CopyFileW(Wide(KestovanExe()).c_str(), Wide(program).c_str(), TRUE));
  WriteFile(dir / "bin\\KESTOVAN.CMT", "Beside the program");
  WriteFile(dir / "work\\a.zip", BuildZip({{"a.txt", "alpha"}}, ""));
  WindowsRun run = RunProgramExe(program, {"/V"}, dir / "work");
  EXPECT_EQ(0u, run.exit_code) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\ta.zip\r\n")) << run.out;
  EXPECT_EQ("Beside the program", EndRecordComment(ReadFile(dir / "work\\a.zip")));
}

TEST_F(WindowsProgram, AFolderThatCannotBeListedIsReportedAndTheWalkGoesOn) {
  MakeDirectory(dir / "held");
  WriteFile(dir / "held\\inside.zip", BuildZip({{"a.txt", "alpha"}}, ""));
  WriteFile(dir / "open.zip", BuildZip({{"b.txt", "beta"}}, ""));
  // The folder open with no sharing: no other process may list it.
  HANDLE held = CreateFileW(Wide(dir / "held").c_str(), FILE_LIST_DIRECTORY | GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  WindowsRun run = RunKestovanExe({"bbs.cmt", "/V"}, dir.path());
  CloseHandle(held);
  EXPECT_TRUE(Contains(run.out, "Could not read directory:\theld\\\r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\topen.zip\r\n")) << run.out;
  EXPECT_EQ("", EndRecordComment(ReadFile(dir / "held\\inside.zip")));
}

}  // namespace

namespace {

// A journal made in the tree under an archive's name is passed by without
// a word, though the run holds it open, and its undo takes the run back.
TEST(WindowsJournal, TheRunPassesItsOwnJournalBy) {
  TempDir dir;
  WriteFile(dir / "bbs.cmt", "Kept in the journal");
  const std::string original = BuildZip({{"a.txt", "alpha"}}, "old");
  WriteFile(dir / "a.zip", original);
  WindowsRun run =
      RunKestovanExe({"--journal", "run.zip", "bbs.cmt", "/V", "--exit-codes"}, dir.path());
  EXPECT_EQ(0u, run.exit_code) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Branded OK:\ta.zip\r\n")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("\trun.zip")) << run.out;
  WindowsRun undo = RunKestovanExe({"--undo", "run.zip", "--exit-codes"}, dir.path());
  EXPECT_EQ(0u, undo.exit_code) << undo.out;
  EXPECT_EQ(original, ReadFile(dir / "a.zip"));
}

}  // namespace
