// kestovan.exe itself on the Windows drive: share modes between two
// processes, the attribute word under /I, UTF-16 arguments.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/files.h"
#include "platform/windows_host.h"
#include "support/archive.h"
#include "support/host_files.h"
#include "support/run_state.h"
#include "support/temp_dir.h"
#include "windows/windows_support.h"

namespace {

const std::string Comment = "Stamped on Windows";

// Each test gets its own directory holding bbs.cmt and runs the real program as a child process.
// ResetRunState covers the test process only; a child starts with fresh state.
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
  ArchiveHandle archive = OpenArchive(NoDirectory, (dir / "busy.zip").c_str());
  FileHandle held = archive.File;
  ASSERT_NE(NoFile, held);
  WindowsRun run = RunKestovanExe({"bbs.cmt", "/V"}, dir.path());
  CloseFile(held);
  EXPECT_EQ(0u, run.exit_code);
  EXPECT_TRUE(Contains(run.out, "Access denied:\tbusy.zip\r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\tfree.zip\r\n")) << run.out;
  EXPECT_EQ(before, ReadFile(dir / "busy.zip"));
  EXPECT_EQ(Comment, EndRecordComment(ReadFile(dir / "free.zip")));
}

// Names that end in '.' or ' ' exist where they were made through the
// extended-length form; the system's path rule would drop that end and
// reach "sub" for "sub.". Every archive is reached under its own name,
// once, serially and on several threads.
TEST_F(WindowsProgram, FolderNamesEndingInADotOrABlankAreTakenAsTheyAre) {
  std::wstring root = Wide(dir.path());
  if (root.compare(0, 4, L"\\\\?\\") != 0) root = L"\\\\?\\" + root;
  for (const wchar_t* folder : {L"\\sub.", L"\\sub", L"\\lone.", L"\\blank ", L"\\sub.\\in."}) {
    ASSERT_TRUE(CreateDirectoryW((root + folder).c_str(), nullptr)) << Utf8(folder);
  }
  // The names as they are: Wide would make each a whole path.
  auto Ascii = [](const char* name) { return std::wstring(name, name + strlen(name)); };
  const char* archives[] = {"sub.\\a.zip", "sub\\b.zip", "lone.\\c.zip", "blank \\d.zip",
                            "sub.\\in.\\e.zip"};
  for (const char* name : archives) {
    std::string bytes = BuildZip({{"f.txt", name}}, "old");
    HANDLE file = CreateFileW((root + L"\\" + Ascii(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << name;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    WindowsRun run = RunKestovanExe({".", "bbs.cmt", "/V", "/R", "--jobs", jobs}, dir.path());
    EXPECT_EQ(0u, run.exit_code);
    for (const char* name : archives) {
      std::string line = std::string("Branded OK:\t") + name + "\r\n";
      size_t at = run.out.find(line);
      EXPECT_NE(std::string::npos, at) << line << run.out;
      EXPECT_EQ(std::string::npos, run.out.find(line, at + 1)) << line << run.out;
    }
    EXPECT_TRUE(Contains(run.out, "\r5 files (")) << run.out;
  }
  for (const char* name : archives) {
    HANDLE file = CreateFileW((root + L"\\" + Ascii(name)).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << name;
    char bytes[4096];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, bytes, sizeof bytes, &got, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Comment, EndRecordComment(std::string(bytes, got))) << name;
  }
}

TEST_F(WindowsProgram, IgnoreAttributesPutsTheWordBackExactly) {
  const DWORD word = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // Written before the attributes are set, because CREATE_ALWAYS on a hidden or system file is
  // refused.
  WriteFile(dir / "guarded.zip", BuildZip({{"a.txt", "alpha"}}, "old"));
  ASSERT_TRUE(SetFileAttributesW(Wide(dir / "guarded.zip").c_str(), word));
  // The word as the listing shows it (the system may add the archive bit).
  const DWORD listed = GetFileAttributesW(Wide(dir / "guarded.zip").c_str());
  // Masked, so that an extra bit does not fail the set-up; the last check compares with the full
  // listed word instead.
  ASSERT_EQ(word, listed & word);

  // Without /I the file must be refused and keep its old comment, so the second run shows that /I
  // makes the difference.
  WindowsRun refused = RunKestovanExe({"bbs.cmt", "/V"}, dir.path());
  EXPECT_TRUE(Contains(refused.out, "Access denied:\tguarded.zip\r\n")) << refused.out;
  EXPECT_EQ("old", EndRecordComment(ReadFile(dir / "guarded.zip")));

  WindowsRun forced = RunKestovanExe({"bbs.cmt", "/V", "/I"}, dir.path());
  EXPECT_TRUE(Contains(forced.out, "(OLD) (ATTR)")) << forced.out;
  EXPECT_TRUE(Contains(forced.out, "Branded OK:\tguarded.zip\r\n")) << forced.out;
  EXPECT_EQ(Comment, EndRecordComment(ReadFile(dir / "guarded.zip")));
  EXPECT_EQ(listed, GetFileAttributesW(Wide(dir / "guarded.zip").c_str()));
}

// The folder's name joins a Latin letter and a Katakana one. A Western code page holds the first
// but not the second, so a conversion through it would spoil the echoed line.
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
  // The variable's value, not its name, follows the command line's own arguments. The exact line
  // can be expected because RunProgramExe strips such variables from the tester's environment.
  EXPECT_TRUE(Contains(run.out, "Arguments passed: bbs.cmt /V \r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\ta.zip\r\n")) << run.out;
}

TEST_F(WindowsProgram, TheDefaultCommentFileIsFoundBesideTheProgram) {
  MakeDirectory(dir / "bin");
  MakeDirectory(dir / "work");
  const std::string program = dir / "bin\\kestovan.exe";
  // The child runs in work, which has no comment file, and no argument names one, so the expected
  // text can only come from the copy's own folder.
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
  // A folder can be opened as a handle only with FILE_FLAG_BACKUP_SEMANTICS. If the open failed,
  // nothing would be held and the run would prove nothing.
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  WindowsRun run = RunKestovanExe({"bbs.cmt", "/V"}, dir.path());
  CloseHandle(held);
  EXPECT_TRUE(Contains(run.out, "Could not read directory:\theld\\\r\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Branded OK:\topen.zip\r\n")) << run.out;
  // An empty string means an end record without a comment, so the archive was read and is
  // unmarked; a failed read would give "<no end record>".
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

// An archive from before 1980 keeps its own day when the run marks it, and
// the journal expects that time, so the undo takes it back to its bytes
// and its time.
TEST(WindowsJournal, AnArchiveFromBefore1980IsUndoneToItsOwnTime) {
  TempDir dir;
  WriteFile(dir / "bbs.cmt", "Kept in the journal");
  const std::string original = BuildZip({{"a.txt", "alpha"}}, "old");
  WriteFile(dir / "a.zip", original);
  const int64_t june_1975 = 172065600;  // 1975-06-15 12:00:00 UTC
  SetWriteTime(dir / "a.zip", june_1975, 0);
  WindowsRun run = RunKestovanExe({"--journal", "run.jnl", "bbs.cmt", "--exit-codes"}, dir.path());
  ASSERT_EQ(0u, run.exit_code) << run.out;
  ASSERT_NE(original, ReadFile(dir / "a.zip"));
  WindowsRun undo = RunKestovanExe({"--undo", "run.jnl", "--exit-codes"}, dir.path());
  EXPECT_EQ(0u, undo.exit_code) << undo.out;
  EXPECT_EQ(original, ReadFile(dir / "a.zip"));
  EXPECT_EQ(june_1975, static_cast<int64_t>(WriteTimeOf(dir / "a.zip").tv_sec));
}

}  // namespace
