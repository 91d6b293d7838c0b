// The Win32 platform layer on real files of the Windows drive.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "brand/mark.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/stamps.h"
#include "platform/windows_host.h"
#include "state/settings.h"
#include "support/archive.h"
#include "support/run_state.h"
#include "support/temp_dir.h"
#include "windows/windows_support.h"
// After the host's own settings for the system headers.
#include <aclapi.h>

namespace {

// These bytes fill the files that OpenArchive is tried on, so their length is the size it must
// report.
const std::string SmallZip = BuildZip({{"a.txt", "alpha"}}, "old");

// Replaces the whole attribute word instead of adding to it, so a bit left out is cleared. A
// failed assertion here ends only this helper; the calling test is marked failed but runs on.
void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), attributes)) << path;
}

// A path that cannot be read gives INVALID_FILE_ATTRIBUTES, which has every bit set, so the
// comparisons in the tests fail instead of passing by accident.
DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

// Every entry a search delivers, by name, with its attribute bits.
std::map<std::string, uint32_t> Listing(const std::string& pattern, uint32_t mask) {
  std::map<std::string, uint32_t> names;
  FindRecord record;
  if (FindFirst(NoDirectory, pattern.c_str(), mask, &record) == 0) {
    do {
      names[record.Name] = record.Attributes;
    } while (FindNext(&record) == 0);
  }
  FindClose(&record);
  return names;
}

// The local FILETIME of a wall-clock reading, and the reading of one.
FILETIME FromLocal(const SYSTEMTIME& local) {
  SYSTEMTIME utc = {};
  EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  FILETIME ticks = {};
  EXPECT_TRUE(SystemTimeToFileTime(&utc, &ticks));
  return ticks;
}

SYSTEMTIME ToLocal(const FILETIME& ticks) {
  SYSTEMTIME utc = {};
  SYSTEMTIME local = {};
  EXPECT_TRUE(FileTimeToSystemTime(&ticks, &utc));
  EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
  return local;
}

// Puts the file's last-write time on a local day, at 14:37:18.
void SetLocalWriteDay(const std::string& path, WORD year, WORD month, WORD day) {
  SYSTEMTIME was = {};
  was.wYear = year;
  was.wMonth = month;
  was.wDay = day;
  was.wHour = 14;
  was.wMinute = 37;
  was.wSecond = 18;
  FILETIME written = FromLocal(was);
  HANDLE setter =
      CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, setter);
  ASSERT_TRUE(SetFileTime(setter, nullptr, nullptr, &written));
  CloseHandle(setter);
}

// Each test gets a fixture, and so a directory, of its own. The run state is reset before and
// after because the probe tests write into the global RunSettings, which would otherwise carry
// over to the next test.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
  TempDir dir;
};

TEST_F(WindowsFiles, SearchMasksFollowTheRealAttributes) {
  for (const char* name : {"plain.zip", "READONLY.ZIP", "hidden.zip", "system.zip", "notes.txt"}) {
    WriteFile(dir / name, SmallZip);
  }
  MakeDirectory(dir / "sub");
  MakeDirectory(dir / "hiddendir");
  MakeDirectory(dir / "systemdir");
  SetAttributes(dir / "READONLY.ZIP", FILE_ATTRIBUTE_READONLY);
  // The archive bit is set on this file by hand, so it is the one file whose archive bit can be
  // compared exactly.
  SetAttributes(dir / "hidden.zip", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  SetAttributes(dir / "system.zip", FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(dir / "hiddendir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(dir / "systemdir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);

  // The whole map is compared below, so an extra entry such as notes.txt or a directory fails the
  // test as surely as a missing one. READONLY.ZIP must match the lower-case pattern and keep its
  // own spelling.
  std::map<std::string, uint32_t> archives = Listing(dir / "*.zip", ArchiveSearchMask);
  std::map<std::string, uint32_t> expected_archives = {
      {"plain.zip", ArchivedAttribute},
      {"READONLY.ZIP", ReadOnlyAttribute},
      {"hidden.zip", HiddenAttribute | ArchivedAttribute},
      {"system.zip", SystemAttribute}};
  // The archive bit of a fresh file is the system's to set; only the
  // others are compared for the files the test did not set it on.
  for (auto& [name, attributes] : archives) {
    if (name != "hidden.zip") attributes &= ~ArchivedAttribute;
  }
  // The loop took the archive bit out of plain.zip's result, so its expected word drops to 0 as
  // well.
  expected_archives["plain.zip"] = 0;
  EXPECT_EQ(expected_archives, archives);

  // No hidden or system entry, no "." or "..", files only by name.
  std::map<std::string, uint32_t> entries = Listing(dir / "*.*", DirectorySearchMask);
  EXPECT_EQ(1u, entries.count("sub"));
  // Indexing a map adds a zero entry for a missing name. The count of sub is therefore checked
  // first, and the names expected to be absent are only counted, never indexed.
  EXPECT_EQ(DirectoryAttribute, entries["sub"] & DirectoryAttribute);
  EXPECT_EQ(0u, entries.count("hiddendir"));
  EXPECT_EQ(0u, entries.count("systemdir"));
  EXPECT_EQ(0u, entries.count("hidden.zip"));
  EXPECT_EQ(0u, entries.count("system.zip"));
  EXPECT_EQ(0u, entries.count("."));
  EXPECT_EQ(0u, entries.count(".."));
  EXPECT_EQ(1u, entries.count("notes.txt"));
}

TEST_F(WindowsFiles, TheArchiveSearchTakesTheLongNameNotTheShortAlias) {
  WriteFile(dir / "data.zipx", SmallZip);
  WriteFile(dir / "real.zip", SmallZip);
  WriteFile(dir / "archive.zip.bak", SmallZip);
  // The system's own match also looks at the 8.3 alias (DATA~1.ZIP).
  WIN32_FIND_DATAW data;
  HANDLE system_search = FindFirstFileW(Wide(dir / "*.zip").c_str(), &data);
  int system_matches = 0;
  if (system_search != INVALID_HANDLE_VALUE) {
    do {
      ++system_matches;
    } while (FindNextFileW(system_search, &data));
    FindClose(system_search);
  }
  // Recorded and not asserted, because it depends on whether the volume makes 8.3 aliases: with
  // them data.zipx can match beside real.zip, giving 2, and without them only real.zip does,
  // giving 1.
  RecordProperty("system_matches", system_matches);

  std::map<std::string, uint32_t> archives = Listing(dir / "*.zip", ArchiveSearchMask);
  // A size of exactly 1 rules out both data.zipx and archive.zip.bak once real.zip is found.
  ASSERT_EQ(1u, archives.size());
  EXPECT_EQ(1u, archives.count("real.zip"));
}

TEST_F(WindowsFiles, AReadOnlyArchiveIsRefusedWhateverTheOpenWouldAllow) {
  std::string path = dir / "locked.zip";
  WriteFile(path, SmallZip);
  SetAttributes(path, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(NoFile, OpenArchive(NoDirectory, path.c_str()).File);
  SetAttributes(path, FILE_ATTRIBUTE_NORMAL);
  ArchiveHandle archive = OpenArchive(NoDirectory, path.c_str());
  FileHandle file = archive.File;
  ASSERT_NE(NoFile, file);
  EXPECT_EQ(static_cast<int64_t>(SmallZip.size()), archive.Size);
  CloseFile(file);
}

TEST_F(WindowsFiles, AnOpenArchiveIsSharedWithNoOne) {
  std::string path = dir / "busy.zip";
  WriteFile(path, SmallZip);
  ArchiveHandle archive = OpenArchive(NoDirectory, path.c_str());
  FileHandle file = archive.File;
  ASSERT_NE(NoFile, file);
  HANDLE reader = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  DWORD error = GetLastError();
  EXPECT_EQ(INVALID_HANDLE_VALUE, reader);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  // A second open of the program's own fails too.
  EXPECT_EQ(NoFile, OpenArchive(NoDirectory, path.c_str()).File);
  CloseFile(file);
}

// A look at an archive that another process has open says so in what it
// returns, which the lock test then answers from: whichever look came last.
TEST_F(WindowsFiles, ALookAtAnArchiveOpenElsewhereSaysSoWhicheverLookCameLast) {
  std::vector<HANDLE> holders;
  for (const char* name : {"busy1.zip", "busy2.zip", "free.zip"}) {
    WriteFile(dir / name, SmallZip);
    if (name[0] != 'b') continue;
    HANDLE holder = CreateFileW(Wide(dir / name).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    holders.push_back(holder);
  }
  ArchiveLook first = OpenArchiveToLook(NoDirectory, (dir / "busy1.zip").c_str());
  ArchiveLook second = OpenArchiveToLook(NoDirectory, (dir / "busy2.zip").c_str());
  ArchiveLook free = OpenArchiveToLook(NoDirectory, (dir / "free.zip").c_str());
  ASSERT_NE(NoFile, first.File);
  ASSERT_NE(NoFile, second.File);
  ASSERT_NE(NoFile, free.File);
  EXPECT_EQ(static_cast<int64_t>(SmallZip.size()), first.Size);
  EXPECT_TRUE(first.OpenElsewhere);
  EXPECT_TRUE(LockedElsewhere(first));
  EXPECT_TRUE(LockedElsewhere(second));
  EXPECT_FALSE(free.OpenElsewhere);
  EXPECT_FALSE(LockedElsewhere(free));
  for (const ArchiveLook& look : {first, second, free}) CloseFile(look.File);
  for (HANDLE holder : holders) CloseHandle(holder);
}

TEST_F(WindowsFiles, TheAttributeWordGoesBackExactly) {
  std::string path = dir / "word.zip";
  WriteFile(path, SmallZip);
  const DWORD word = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_ARCHIVE;
  SetAttributes(path, word);
  ASSERT_EQ(0, SetPathAttributes(NoDirectory, path.c_str(), 0));
  // Wine keeps the archive bit when every attribute is cleared.
  EXPECT_EQ(0u, AttributesOf(path) &
                    (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_EQ(0, SetPathAttributes(
                   NoDirectory, path.c_str(),
                   ReadOnlyAttribute | HiddenAttribute | SystemAttribute | ArchivedAttribute));
  EXPECT_EQ(word, AttributesOf(path));
  unsigned attributes = 0;
  ASSERT_EQ(0, QueryPathAttributes(path.c_str(), &attributes));
  EXPECT_EQ(ReadOnlyAttribute | HiddenAttribute | SystemAttribute | ArchivedAttribute, attributes);
}

TEST_F(WindowsFiles, NamesOutsideTheAnsiCodePageRoundTrip) {
  const std::string names[] = {"Caf\xc3\xa9.zip",
                               "\xe3\x82\xab\xe3\x82\xbf\xe3\x83\xad\xe3\x82\xb0.zip",
                               "\xf0\x9f\x93\xa6 box.zip"};
  for (const std::string& name : names) WriteFile(dir / name, SmallZip);
  std::map<std::string, uint32_t> archives = Listing(dir / "*.zip", ArchiveSearchMask);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(1u, archives.count(name));
    ArchiveHandle archive = OpenArchive(NoDirectory, (dir / name).c_str());
    FileHandle file = archive.File;
    ASSERT_NE(NoFile, file);
    EXPECT_EQ(static_cast<int64_t>(SmallZip.size()), archive.Size);
    CloseFile(file);
  }
}

TEST_F(WindowsFiles, PathsLongerThanMaxPathWork) {
  std::string deep = dir.path();
  while (deep.size() < 300) {
    deep += "\\a-directory-name-of-some-length";
    MakeDirectory(deep);
  }
  std::string prefix = deep + "\\";
  std::string archive = prefix + "long.zip";
  WriteFile(archive, SmallZip);
  ASSERT_GT(archive.size(), static_cast<size_t>(MAX_PATH));
  // The stamp goes on the day the archive has.
  SetLocalWriteDay(archive, 2003, 4, 5);

  std::map<std::string, uint32_t> archives = Listing(prefix + "*.zip", ArchiveSearchMask);
  EXPECT_EQ(1u, archives.count("long.zip"));
  unsigned attributes = 0;
  EXPECT_EQ(0, QueryPathAttributes(deep.c_str(), &attributes));
  EXPECT_NE(0u, attributes & DirectoryAttribute);
  ArchiveHandle opened = OpenArchive(NoDirectory, archive.c_str());
  FileHandle file = opened.File;
  ASSERT_NE(NoFile, file);
  EXPECT_EQ(4, WriteAt(file, 0, "PK\x03\x04", 4));
  EXPECT_EQ(0, SetWriteStamp(file, PackDate(2003, 4, 5), PackTime(6, 7, 8)));
  uint16_t date = 0;
  uint16_t time = 0;
  EXPECT_EQ(0, GetWriteStamp(file, &date, &time));
  EXPECT_EQ(PackDate(2003, 4, 5), date);
  EXPECT_EQ(PackTime(6, 7, 8), time);
  CloseFile(file);
  // The same file reached by a path with ".." in it: the long form is
  // made from the full path, which the system resolves first.
  std::string with_parent = deep + "\\..\\" + deep.substr(deep.rfind('\\') + 1) + "\\long.zip";
  unsigned file_attributes = 0;
  EXPECT_EQ(0, QueryPathAttributes(with_parent.c_str(), &file_attributes));
  EXPECT_EQ(0, DeleteFile(archive.c_str()));
  EXPECT_FALSE(FileExists(archive));
}

TEST_F(WindowsFiles, AReparsePointIsNeitherEnteredNorOpened) {
  MakeDirectory(dir / "target");
  WriteFile(dir / "target\\inside.zip", SmallZip);
  WriteFile(dir / "target.zip", SmallZip);
  bool directory_link =
      CreateSymbolicLinkW(Wide(dir / "linkdir").c_str(), Wide(dir / "target").c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
  bool file_link =
      CreateSymbolicLinkW(Wide(dir / "link.zip").c_str(), Wide(dir / "target.zip").c_str(), 0) != 0;
  if (!directory_link && !file_link) {
    GTEST_SKIP() << "this system makes no symbolic links (error " << GetLastError() << ")";
  }
  std::map<std::string, uint32_t> archives = Listing(dir / "*.zip", ArchiveSearchMask);
  EXPECT_EQ(0u, archives.count("link.zip"));
  EXPECT_EQ(1u, archives.count("target.zip"));
  std::map<std::string, uint32_t> entries = Listing(dir / "*.*", DirectorySearchMask);
  EXPECT_EQ(0u, entries.count("linkdir"));
  EXPECT_EQ(1u, entries.count("target"));
  if (file_link) {
    EXPECT_EQ(NoFile, OpenArchive(NoDirectory, (dir / "link.zip").c_str()).File);
  }
  if (directory_link) {
    FindRecord record;
    EXPECT_EQ(-1,
              FindFirst(NoDirectory, (dir / "linkdir\\*.zip").c_str(), ArchiveSearchMask, &record));
    FindClose(&record);
  }
}

// The words' two-seconds field of 31, which the system's DOS conversion
// refuses, is the next minute and two seconds.
TEST_F(WindowsFiles, AStampWithTwoSecondsThirtyOneIsTheNextMinute) {
  FILETIME refused = {};
  EXPECT_FALSE(DosDateTimeToFileTime(PackDate(2001, 5, 17), PackTime(14, 37, 31), &refused));

  std::string path = dir / "stamp.zip";
  WriteFile(path, SmallZip);
  SetLocalWriteDay(path, 2001, 5, 17);
  ArchiveHandle archive = OpenArchive(NoDirectory, path.c_str());
  FileHandle file = archive.File;
  ASSERT_NE(NoFile, file);
  ASSERT_EQ(0, SetWriteStamp(file, PackDate(2001, 5, 17), PackTime(14, 37, 31)));
  FILETIME written = {};
  ASSERT_TRUE(GetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &written));
  uint16_t date = 0;
  uint16_t time = 0;
  EXPECT_EQ(0, GetWriteStamp(file, &date, &time));
  CloseFile(file);

  FILETIME expected_local = {};
  ASSERT_TRUE(DosDateTimeToFileTime(PackDate(2001, 5, 17), PackTime(14, 38, 1), &expected_local));
  SYSTEMTIME local_fields;
  ASSERT_TRUE(FileTimeToSystemTime(&expected_local, &local_fields));
  SYSTEMTIME utc_fields;
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local_fields, &utc_fields));
  FILETIME expected = {};
  ASSERT_TRUE(SystemTimeToFileTime(&utc_fields, &expected));
  EXPECT_EQ(expected.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(expected.dwHighDateTime, written.dwHighDateTime);
  EXPECT_EQ(PackDate(2001, 5, 17), date);
  EXPECT_EQ(PackTime(14, 38, 1), time);
}

// The writer hands over the listed date, which is clamped outside 1980 to
// 2107; the archive opened keeps its own local day all the same, and only
// the time of day changes.
TEST_F(WindowsFiles, WriteStampOnTheOpenedArchiveKeepsItsOwnLocalDay) {
  struct Day {
    WORD year, month, day;
  } days[] = {{1975, 6, 15}, {1979, 12, 31}, {1980, 1, 1},
              {2001, 5, 17}, {2107, 12, 31}, {2150, 3, 1}};
  struct Mark {
    uint16_t time;
    WORD hours, minutes, seconds;
  } marks[] = {{0, 0, 0, 0}, {PackTime(8, 5, 9), 8, 5, 18}};
  for (const Day& d : days) {
    SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                 std::to_string(d.day));
    for (const Mark& m : marks) {
      std::string path = dir / "old.zip";
      WriteFile(path, SmallZip);
      SetLocalWriteDay(path, d.year, d.month, d.day);

      ArchiveHandle archive = OpenArchive(NoDirectory, path.c_str());
      FileHandle file = archive.File;
      ASSERT_NE(NoFile, file);
      uint16_t listed_date = 0;
      uint16_t listed_time = 0;
      ASSERT_EQ(0, GetWriteStamp(file, &listed_date, &listed_time));
      // The rewrite moves the time before the mark goes on.
      ASSERT_EQ(1, WriteAt(file, 4, "x", 1));
      EXPECT_EQ(0, SetArchiveStamp(archive, listed_date, m.time));
      FILETIME marked = {};
      ASSERT_TRUE(GetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &marked));
      CloseFile(file);
      SYSTEMTIME now = ToLocal(marked);
      EXPECT_EQ(d.year, now.wYear);
      EXPECT_EQ(d.month, now.wMonth);
      EXPECT_EQ(d.day, now.wDay);
      EXPECT_EQ(m.hours, now.wHour);
      EXPECT_EQ(m.minutes, now.wMinute);
      EXPECT_EQ(m.seconds, now.wSecond);
      ASSERT_TRUE(DeleteFileW(Wide(path).c_str()));
    }
  }
}

TEST_F(WindowsFiles, TheProbeChoosesTheOldMarkAndLeavesNothingBehind) {
  std::string start = dir.path() + "\\";
  // Strictly less leaves room for the terminator, which the size + 1 below copies too.
  ASSERT_LT(start.size(), sizeof RunSettings.StartPath);
  memcpy(RunSettings.StartPath, start.c_str(), start.size() + 1);
  // Starts at 0 so that the 1 expected afterwards can only have been set by the probe.
  RunSettings.OldTimeStamp = 0;
  ProbeMarkKept();
  EXPECT_EQ(1, RunSettings.OldTimeStamp);
  EXPECT_FALSE(FileExists(dir / ProbeFileName));
}

// The probe's create makes a new file only: whatever already stands under
// the name (the user's own file, read-only or hidden, or a folder) is
// refused and left exactly as it was.
TEST_F(WindowsFiles, CreateFileMakesANewFileAndLeavesATakenNameAlone) {
  std::string plain = dir / "plain.tmp";
  std::string read_only = dir / "readonly.tmp";
  std::string hidden = dir / "hidden.tmp";
  WriteFile(plain, "the user's own");
  WriteFile(read_only, "kept read-only");
  WriteFile(hidden, "kept hidden");
  SetAttributes(read_only, FILE_ATTRIBUTE_READONLY);
  SetAttributes(hidden, FILE_ATTRIBUTE_HIDDEN);
  MakeDirectory(dir / "folder");
  for (const std::string& taken : {plain, read_only, hidden, dir / "folder"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(NoFile, CreateProbeFile(taken.c_str()));
  }
  EXPECT_EQ("the user's own", ReadFile(plain));
  EXPECT_EQ("kept read-only", ReadFile(read_only));
  EXPECT_EQ("kept hidden", ReadFile(hidden));
  EXPECT_EQ(DWORD{FILE_ATTRIBUTE_READONLY},
            GetFileAttributesW(Wide(read_only).c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(FileExists(dir / "folder"));

  FileHandle made = CreateProbeFile((dir / "new.tmp").c_str());
  ASSERT_NE(NoFile, made);
  EXPECT_EQ(3, WriteAt(made, 0, "new", 3));
  CloseFile(made);
  EXPECT_EQ("new", ReadFile(dir / "new.tmp"));
}

// A user's Kestovan.TMP in the start directory survives the probe, which
// takes the next free name and removes only the file it made.
TEST_F(WindowsFiles, TheProbeLeavesATakenNameAsItIs) {
  // Takes the probe's first choice of name before it runs, which forces it on to the next one.
  WriteFile(dir / ProbeFileName, "the user's own");
  std::string start = dir.path() + "\\";
  ASSERT_LT(start.size(), sizeof RunSettings.StartPath);
  memcpy(RunSettings.StartPath, start.c_str(), start.size() + 1);
  RunSettings.OldTimeStamp = 0;
  ProbeMarkKept();
  // The probe still reaches its answer under the other name instead of giving up.
  EXPECT_EQ(1, RunSettings.OldTimeStamp);
  EXPECT_EQ("the user's own", ReadFile(dir / ProbeFileName));
  EXPECT_FALSE(FileExists(dir / "Kestovan1.TMP"));
}

// A listing that delivers what a real volume gives and Wine cannot make:
// reparse points (symbolic links, junctions), a listing the system
// refuses from the start or breaks off. The directory itself is a real
// one, as the search looks at it before it lists it.
class ScriptedListing : public DirectoryListing {
 public:
  struct Name {
    const wchar_t* name;
    DWORD attributes;
  };
  std::vector<Name> names;
  DWORD first_error = 0;                   // the first call fails with it
  DWORD last_error = ERROR_NO_MORE_FILES;  // what ends the listing

  HANDLE First(const wchar_t*, WIN32_FIND_DATAW* data) override {
    next_ = 0;
    if (first_error != 0) {
      SetLastError(first_error);
      return INVALID_HANDLE_VALUE;
    }
    if (!Next(reinterpret_cast<HANDLE>(1), data)) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(1);
  }
  BOOL Next(HANDLE, WIN32_FIND_DATAW* data) override {
    if (next_ >= names.size()) {
      SetLastError(last_error);
      return FALSE;
    }
    *data = {};
    data->dwFileAttributes = names[next_].attributes;
    wcscpy(data->cFileName, names[next_].name);
    ++next_;
    return TRUE;
  }
  BOOL Close(HANDLE) override { return TRUE; }

 private:
  size_t next_ = 0;
};

TEST_F(WindowsFiles, ReparsePointsAndRefusedListingsFromTheSystem) {
  const std::vector<ScriptedListing::Name> names = {
      {L".", FILE_ATTRIBUTE_DIRECTORY},
      {L"..", FILE_ATTRIBUTE_DIRECTORY},
      {L"link.zip", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {L"real.zip", FILE_ATTRIBUTE_ARCHIVE},
      {L"junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {L"sub", FILE_ATTRIBUTE_DIRECTORY},
  };
  struct Case {
    const char* what;
    DWORD first_error;
    DWORD last_error;
    int first;  // what FindFirst gives
    int last;   // what ends the listing
    std::vector<std::string> archives;
    std::vector<std::string> directories;
  } cases[] = {
      {"reparse points left out",
       0,
       ERROR_NO_MORE_FILES,
       FindFound,
       FindNothing,
       {"real.zip"},
       {"sub"}},
      {"refused from the start", ERROR_ACCESS_DENIED, 0, FindUnreadable, FindUnreadable, {}, {}},
      {"broken off, refused",
       0,
       ERROR_ACCESS_DENIED,
       FindFound,
       FindUnreadable,
       {"real.zip"},
       {"sub"}},
      {"broken off, a read error",
       0,
       ERROR_READ_FAULT,
       FindFound,
       FindUnreadable,
       {"real.zip"},
       {"sub"}},
      {"gone from the start", ERROR_PATH_NOT_FOUND, 0, FindNothing, FindNothing, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedListing listing;
    listing.names = names;
    listing.first_error = c.first_error;
    listing.last_error = c.last_error;
    UseListing(&listing);
    for (bool archives : {true, false}) {
      std::string pattern = dir / (archives ? "*.zip" : "*.*");
      FindRecord record;
      std::vector<std::string> delivered;
      int found = FindFirst(NoDirectory, pattern.c_str(),
                            archives ? ArchiveSearchMask : DirectorySearchMask, &record);
      EXPECT_EQ(c.first, found);
      while (found == FindFound) {
        if (archives || (record.Attributes & DirectoryAttribute) != 0)
          delivered.push_back(record.Name);
        found = FindNext(&record);
      }
      FindClose(&record);
      EXPECT_EQ(c.last, found);
      EXPECT_EQ(archives ? c.archives : c.directories, delivered);
    }
    UseListing(nullptr);
  }
}

}  // namespace

namespace {

// Gives everyone the right to write the file, besides what it had.
bool LetEveryoneWrite(const std::string& path) {
  PACL old_access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = Wide(path);
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old_access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  unsigned char everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  EXPLICIT_ACCESSW grant = {};
  PACL new_access = nullptr;
  bool done = CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) != 0;
  if (done) {
    grant.grfAccessPermissions = FILE_GENERIC_WRITE;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
    done = SetEntriesInAclW(1, &grant, old_access, &new_access) == ERROR_SUCCESS &&
           SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, new_access, nullptr) == ERROR_SUCCESS;
  }
  LocalFree(new_access);
  LocalFree(descriptor);
  return done;
}

}  // namespace

// An undo reads a journal of this user's own that no one else may write:
// one made as the run makes it is trusted, and not once everyone may
// write it; a folder is no journal.
TEST_F(WindowsFiles, OnlyAJournalNoOneElseMayWriteIsTrusted) {
  std::string journal = dir / "run.jnl";
  bool exists = false;
  FileHandle made = CreateOutputFile(journal.c_str(), &exists);
  ASSERT_NE(NoFile, made);
  EXPECT_EQ(4, WriteAt(made, 0, "KEST", 4));
  CloseFile(made);
  const char* distrust = nullptr;
  FileHandle trusted = OpenJournalToTrust(journal.c_str(), &distrust);
  EXPECT_NE(NoFile, trusted) << (distrust ? distrust : "no reason");
  if (trusted != NoFile) CloseFile(trusted);

  ASSERT_TRUE(LetEveryoneWrite(journal));
  EXPECT_EQ(NoFile, OpenJournalToTrust(journal.c_str(), &distrust));
  ASSERT_NE(nullptr, distrust);
  EXPECT_STREQ("writable by others", distrust);

  MakeDirectory(dir / "folder.jnl");
  EXPECT_EQ(NoFile, OpenJournalToTrust((dir / "folder.jnl").c_str(), &distrust));
}
