/*
 * Runs directory searches over real entries in a temporary directory and checks which names a mask
 * lets through, what a record carries, and how a directory that cannot be read is told from an
 * empty or missing one. The searches share one protocol: FindFirst fills a record, FindNext moves
 * that same record on while the result is 0, and FindClose ends it. The fixture lays out the
 * names, and Listing packs the loop into a set. Permission and descriptor cases run in a child
 * process, while read errors are injected with FailReaddirAfter. The final test follows opens made
 * through a directory handle that outlives its search.
 */
#include "platform/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/file_facts.h"
#include "platform/files.h"
#include "support/child.h"
#include "support/failing_readdir.h"
#include "support/temp_dir.h"

namespace {

// Names go into a set because a directory is read in no promised order, so callers compare
// contents only. Any nonzero result stops the loop, which means that a read error looks like the
// end here; tests that must tell the two apart look at the result themselves.
std::set<std::string> Listing(const std::string& pattern, uint32_t mask, bool follow_link = false) {
  std::set<std::string> names;
  FindRecord record;
  for (int found = FindFirst(NoDirectory, pattern.c_str(), mask, &record, follow_link); found == 0;
       found = FindNext(&record)) {
    names.insert(record.Name);
  }
  FindClose(&record);
  return names;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // DATA.ZIP and data.zip differ only in case, so these tests need a file system that tells case
    // apart. data.zipx is the near miss: it holds ".zip" but does not end in it.
    for (const char* name :
         {"DATA.ZIP", "data.zip", "a.b.Zip", "data.zipx", "notes.txt", ".hidden.zip"}) {
      // Four bytes go into each file, which is the size the record test expects.
      WriteFile(dir_ / name, "PK\x03\x04");
    }
    // The name matches *.zip, so only its type can keep this directory out of an archive search.
    // link.zip and fifo.zip below test the same for links and pipes.
    MakeDirectory(dir_ / "OLD.ZIP");
    MakeDirectory(dir_ / "sub");
    MakeDirectory(dir_ / ".dot");
    ASSERT_EQ(0, symlink((dir_ / "data.zip").c_str(), (dir_ / "link.zip").c_str()));
    ASSERT_EQ(0, symlink((dir_ / "sub").c_str(), (dir_ / "linkdir").c_str()));
    ASSERT_EQ(0, mkfifo((dir_ / "fifo.zip").c_str(), 0644));
  }
  TempDir dir_;
};

// The hidden archive is delivered, so this mask does not filter on the leading dot. OLD.ZIP,
// link.zip and fifo.zip match the pattern by name and are still left out.
TEST_F(FindTest, ArchiveSearchDeliversEveryRegularZipFileInAnyCase) {
  EXPECT_EQ((std::set<std::string>{"DATA.ZIP", "data.zip", "a.b.Zip", ".hidden.zip"}),
            Listing(dir_.path() + "/*.zip", ArchiveSearchMask));
}

// "sub" is expected although it has no dot, so "*.*" has to match such names too.
TEST_F(FindTest, DirectorySearchLeavesOutHiddenEntriesLinksAndSpecialFiles) {
  std::set<std::string> names = Listing(dir_.path() + "/*.*", DirectorySearchMask);
  EXPECT_EQ((std::set<std::string>{"DATA.ZIP", "data.zip", "a.b.Zip", "data.zipx", "notes.txt",
                                   "OLD.ZIP", "sub"}),
            names);
}

TEST_F(FindTest, RecordsCarryTheDirectoryBitSizeAndStamp) {
  FindRecord record;
  // Without this flag the test would pass even if OLD.ZIP were never delivered, since the checks
  // in the loop would simply not run.
  bool saw_directory = false;
  for (int found =
           FindFirst(NoDirectory, (dir_.path() + "/*.*").c_str(), DirectorySearchMask, &record);
       found == 0; found = FindNext(&record)) {
    if (std::string(record.Name) == "OLD.ZIP") {
      saw_directory = true;
      EXPECT_TRUE(record.Attributes & DirectoryAttribute);
      EXPECT_NE(0, record.LastWriteDate);
    }
  }
  EXPECT_TRUE(saw_directory);
  ASSERT_EQ(0,
            FindFirst(NoDirectory, (dir_.path() + "/*.zip").c_str(), ArchiveSearchMask, &record));
  // Whichever matching archive comes first, the size is 4, because the fixture writes the same
  // bytes into each of them.
  EXPECT_EQ(4, record.Size);
  EXPECT_FALSE(record.Attributes & DirectoryAttribute);
  FindClose(&record);
}

TEST_F(FindTest, ALinkedDirectoryIsListedOnlyWhenTheUserNamedIt) {
  EXPECT_TRUE(Listing(dir_.path() + "/linkdir/*.*", DirectorySearchMask).empty());
  WriteFile(dir_ / "sub/in.zip", "x");
  // With follow_link true the search goes through linkdir, so the file just written into sub is
  // found under the link's path.
  EXPECT_EQ(std::set<std::string>{"in.zip"},
            Listing(dir_.path() + "/linkdir/*.zip", ArchiveSearchMask, true));
}

TEST_F(FindTest, MissingDirectoryAndEmptyMatchFail) {
  FindRecord record;
  EXPECT_EQ(-1, FindFirst(NoDirectory, (dir_.path() + "/missing/*.zip").c_str(), ArchiveSearchMask,
                          &record));
  // A FindFirst that fails leaves no handle in the record. The second search below finds a
  // directory but no match, and there the handle is checked after FindClose.
  EXPECT_EQ(nullptr, record.SearchHandle);
  EXPECT_EQ(
      -1, FindFirst(NoDirectory, (dir_.path() + "/sub/*.zip").c_str(), ArchiveSearchMask, &record));
  FindClose(&record);
  EXPECT_EQ(nullptr, record.SearchHandle);
}

// The directory search after the archive search lists the same directory
// from its start again, whatever the archive search had reached.
TEST_F(FindTest, ASecondSearchOfTheSameDirectoryStartsFromTheTop) {
  std::string pattern = dir_.path() + "/*.zip";
  FindRecord record;
  ASSERT_EQ(0, FindFirst(NoDirectory, pattern.c_str(), ArchiveSearchMask, &record));
  // Reads the directory to its end. If the next search shared this position, it would start at the
  // end and deliver nothing.
  while (FindNext(&record) == 0) {
  }
  std::set<std::string> names;
  std::string all = dir_.path() + "/*.*";
  for (int found = FindFirst(NoDirectory, all.c_str(), DirectorySearchMask, &record); found == 0;
       found = FindNext(&record)) {
    names.insert(record.Name);
  }
  EXPECT_EQ(Listing(all, DirectorySearchMask), names);
  ASSERT_EQ(0, FindFirst(NoDirectory, pattern.c_str(), ArchiveSearchMask, &record));
  // FindFirst has already put the first match into the record, so that name starts the set and the
  // loop adds the rest. Leaving it out would lose one archive.
  std::set<std::string> archives = {record.Name};
  while (FindNext(&record) == 0) archives.insert(record.Name);
  EXPECT_EQ(Listing(pattern, ArchiveSearchMask), archives);
  FindClose(&record);
}

// The outcome of a search of pattern with mask, FindClose'd, in a child
// (as nobody when the tests run as root: root lists every directory),
// shifted into an exit code.
int SearchOutcomeInChild(const std::string& pattern, uint32_t mask, bool no_descriptor_left) {
  ChildOptions options;
  options.as_nobody = true;
  if (no_descriptor_left) options.descriptors_left = 0;
  return InChild(
             [&] {
               FindRecord record;
               int found = FindFirst(NoDirectory, pattern.c_str(), mask, &record);
               FindClose(&record);
               // An exit status keeps only eight unsigned bits, so -1 would come back as 255. With
               // 10 added it travels as 9, and the subtraction after InChild turns it into -1
               // again.
               return found + 10;
             },
             options) -
         10;
}

TEST_F(FindTest, ADirectoryThatCannotBeListedIsToldFromAnEmptyOrMissingOne) {
  // Nothing else creates "locked", so this call has to make it as the parent of "inner".
  MakeDirectory(dir_ / "locked/inner");
  WriteFile(dir_ / "locked/a.zip", "PK\x03\x04");
  // The modes in the table set only the owner's bits. When the child runs as nobody, the tree has
  // to belong to nobody, or the child would be judged by the bits for others, which are 0, and the
  // readable cases would fail as well.
  ASSERT_TRUE(GiveTreeToNobody(dir_.path()));
  // Reading the names in a directory takes its read bit, and looking at an entry takes its search
  // bit. The table removes both (0), then read alone (0300), then search alone (0600). The
  // descriptor case keeps 0700, so that permissions cannot be what makes it fail.
  struct Case {
    const char* what;
    mode_t mode;  // of "locked"
    const char* pattern;
    uint32_t mask;
    bool no_descriptor_left;
    int expected;
  } cases[] = {
      {"no permission at all", 0, "locked/*.zip", ArchiveSearchMask, false, FindUnreadable},
      {"search but no read permission", 0300, "locked/*.*", DirectorySearchMask, false,
       FindUnreadable},
      {"read but no search permission: archives", 0600, "locked/*.zip", ArchiveSearchMask, false,
       FindUnreadable},
      {"read but no search permission: directories", 0600, "locked/*.*", DirectorySearchMask, false,
       FindUnreadable},
      {"no descriptor left", 0700, "locked/*.zip", ArchiveSearchMask, true, FindUnreadable},
      {"readable", 0700, "locked/*.zip", ArchiveSearchMask, false, FindFound},
      {"readable, nothing matches", 0700, "locked/inner/*.zip", ArchiveSearchMask, false,
       FindNothing},
      {"missing", 0700, "missing/*.zip", ArchiveSearchMask, false, FindNothing},
      {"a file, not a directory", 0700, "locked/a.zip/*.zip", ArchiveSearchMask, false,
       FindNothing},
      {"a link to a directory", 0700, "linkdir/*.*", DirectorySearchMask, false, FindNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is set afresh for each case before its child starts, so no case depends on the one
    // before it.
    ASSERT_EQ(0, chmod((dir_ / "locked").c_str(), c.mode));
    EXPECT_EQ(c.expected, SearchOutcomeInChild(dir_ / c.pattern, c.mask, c.no_descriptor_left));
  }
  // The last case already leaves 0700; this keeps it so if a case with another mode is added at
  // the end.
  ASSERT_EQ(0, chmod((dir_ / "locked").c_str(), 0700));
}

TEST_F(FindTest, AReadOnlyArchiveIsListedReadOnly) {
  ASSERT_EQ(0, chmod((dir_ / "DATA.ZIP").c_str(), 0444));
  FindRecord record;
  for (int found =
           FindFirst(NoDirectory, (dir_.path() + "/*.zip").c_str(), ArchiveSearchMask, &record);
       found == 0; found = FindNext(&record)) {
    bool read_only = (record.Attributes & ReadOnlyAttribute) != 0;
    // Both sides are bool, so the check works both ways: DATA.ZIP must carry the bit and any other
    // archive must not. The hidden check below is built alike.
    EXPECT_EQ(std::string(record.Name) == "DATA.ZIP", read_only) << record.Name;
    EXPECT_EQ(std::string(record.Name) == ".hidden.zip",
              (record.Attributes & HiddenAttribute) != 0);
  }
  FindClose(&record);
}

// A listing that breaks off with a read error, at its first entry or
// later, ends in FindUnreadable, never as an end of the listing.
TEST_F(FindTest, AListingThatBreaksOffIsToldFromItsEnd) {
  MakeDirectory(dir_ / "broken");
  MakeDirectory(dir_ / "broken/sub");
  for (int i = 0; i < 6; ++i)
    WriteFile(dir_ / ("broken/a" + std::to_string(i) + ".zip"), "PK\x03\x04");
  for (const char* pattern : {"broken/*.zip", "broken/*.*"}) {
    uint32_t mask = std::string(pattern).back() == 'p' ? ArchiveSearchMask : DirectorySearchMask;
    // The directory holds six archives and sub, and readdir also returns "." and "..", nine
    // entries together. Even 8 therefore breaks off before the end. With 0 the first read fails,
    // so FindFirst itself has to report the error.
    for (int entries : {0, 1, 4, 8}) {
      SCOPED_TRACE(std::string(pattern) + " after " + std::to_string(entries) + " entries");
      FailReaddirAfter("/broken", entries);
      FindRecord record;
      int found = FindFirst(NoDirectory, (dir_ / pattern).c_str(), mask, &record);
      int delivered = 0;
      while (found == FindFound) {
        ++delivered;
        found = FindNext(&record);
      }
      FindClose(&record);
      int failed = FailedReaddirs();
      StopFailingReaddir();
      // One failed read shows that the injected error was met and that the search did not read on
      // after it.
      EXPECT_EQ(1, failed);
      EXPECT_EQ(FindUnreadable, found);
      // Fewer may be delivered than were read, because "." and ".." and entries the mask drops use
      // up reads too.
      EXPECT_LE(delivered, entries);
    }
  }
  // Unarmed, the same listing ends as a listing does.
  EXPECT_EQ(6u, Listing(dir_ / "broken/*.zip", ArchiveSearchMask).size());
}

// The bytes at the start of an open file.
std::string Opening(FileHandle file) {
  char bytes[32] = {};
  int64_t got = ReadAt(file, 0, bytes, sizeof bytes);
  // Exactly the bytes read are returned, zeros included. A failed read and an empty file both give
  // an empty string. The buffer is larger than the longest content here, 11 bytes for the text
  // ending in "listed".
  return got > 0 ? std::string(bytes, static_cast<size_t>(got)) : std::string();
}

// Every open of an entry in the directory that a search kept is made in
// that directory: moved away after the listing, a link to a copy put in
// its place, the opens still reach what was listed, and only a path
// opened as it is follows the link.
TEST(HeldDirectory, OpensInItNeverFollowTheDirectorySwappedForALink) {
  TempDir dir;
  // The two trees have the same names, and each archive's content ends in the name of its tree, so
  // the bytes read tell which tree an open reached.
  for (const char* where : {"listed", "copy"}) {
    MakeDirectory(dir / where);
    MakeDirectory(dir / where + "/sub");
    WriteFile(dir / where + "/a.zip", std::string("PK\x03\x04 ") + where);
    WriteFile(dir / where + "/sub/b.zip", std::string("PK\x03\x04 ") + where);
  }
  WriteFile(dir / "listed/only.zip", "PK\x03\x04");
  const std::string prefix = dir / "listed/";
  FindRecord record;
  ASSERT_EQ(FindFound,
            FindFirst(NoDirectory, (prefix + "*.zip").c_str(), ArchiveSearchMask, &record));
  EXPECT_NE(NoDirectory, DirectoryOf(record));
  // The handle passes from the record to held. The record's SearchHandle is null afterwards, so no
  // FindClose follows for it.
  OpenDirectory held = KeepDirectory(&record);
  EXPECT_EQ(nullptr, record.SearchHandle);
  ASSERT_NE(NoDirectory, held.get());
  // A rename does not disturb an open directory handle: held still refers to the directory now
  // called "moved", while the old path leads through the new link to "copy".
  ASSERT_EQ(0, rename((dir / "listed").c_str(), (dir / "moved").c_str()));
  ASSERT_EQ(0, symlink((dir / "copy").c_str(), (dir / "listed").c_str()));

  const std::string a = prefix + "a.zip";
  const std::string listed = "PK\x03\x04 listed";
  const std::string copy = "PK\x03\x04 copy";
  struct Case {
    const char* what;
    DirectoryHandle in;
    const std::string& expected;
  } cases[] = {{"in the held directory", held.get(), listed}, {"by path", NoDirectory, copy}};
  // Both cases pass the same paths, built before the rename; only the handle c.in differs, so it
  // alone decides which tree is reached.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedArchive archive(OpenArchive(c.in, a.c_str()));
    ASSERT_TRUE(archive.IsOpen());
    EXPECT_EQ(c.expected, Opening(archive.File()));
    OwnedFile looked(OpenArchiveToLook(c.in, a.c_str()).File);
    ASSERT_TRUE(looked.IsOpen());
    EXPECT_EQ(c.expected, Opening(looked.Get()));
    // only.zip exists in the listed tree alone. Through the handle it is there and writable; by
    // path the lookup ends in "copy", which has no such file, so the answer must be false.
    EXPECT_EQ(c.in != NoDirectory, WritableByUser(c.in, (prefix + "only.zip").c_str()));

    FindRecord sub;
    ASSERT_EQ(FindFound, FindFirst(c.in, (prefix + "sub/*.zip").c_str(), ArchiveSearchMask, &sub));
    // This open comes before FindClose, while the directory handle that belongs to the search is
    // still open.
    OwnedArchive below(OpenArchive(DirectoryOf(sub), (prefix + "sub/b.zip").c_str()));
    FindClose(&sub);
    ASSERT_TRUE(below.IsOpen());
    EXPECT_EQ(c.expected, Opening(below.File()));
  }
  // Only the listed archive loses its owner's write bit.
  ASSERT_EQ(0, SetPathAttributes(held.get(), a.c_str(), ReadOnlyAttribute));
  struct stat status;
  // The listed archive has to be looked up under "moved", as the path through "listed" would now
  // give the status of the copy.
  ASSERT_EQ(0, stat((dir / "moved/a.zip").c_str(), &status));
  EXPECT_EQ(0u, status.st_mode & S_IWUSR);
  ASSERT_EQ(0, stat((dir / "copy/a.zip").c_str(), &status));
  EXPECT_NE(0u, status.st_mode & S_IWUSR);
}

}  // namespace
