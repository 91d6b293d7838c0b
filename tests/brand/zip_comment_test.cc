#include "brand/zip_comment.h"

#include <gtest/gtest.h>
#include <string.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "brand/mark.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/stamps.h"
#include "state/comment_text.h"
#include "state/settings.h"
#include "state/zip_format.h"
#include "support/archive.h"
#ifndef _WIN32
#include "support/child.h"
#endif
#include "support/counting_files.h"
#include "support/fault_files.h"
#include "support/host_files.h"
#include "support/run_state.h"
#include "support/temp_dir.h"

namespace {

// A stamp that every host keeps: 2001-05-17 14:37:18, plus a fraction of
// a second that only an untouched file still has (in hundreds of
// nanoseconds, which every host keeps).
const uint16_t KnownDate = PackDate(2001, 5, 17);
// The packed time counts seconds in steps of two, so the 9 here stands for 18 seconds.
const uint16_t KnownTime = PackTime(14, 37, 9);
constexpr long KnownNanoseconds = 123456700;

// The fields have the types BrandArchive takes, so a listing can be passed on unchanged or with
// one value replaced by hand, as the link test does with the attributes.
struct Listing {
  int64_t size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint8_t attributes = 0;
};

// The entry as the walk would list it, never through a link.
Listing ListEntry(const std::string& path) {
  Listing listing;
  listing.size = FileSizeOf(path);
  // Only whole seconds go into the packed stamp. The fraction set by SetKnownTime is lost here, so
  // a caller that later finds that fraction on the file knows that nobody rewrote the time from
  // the listing.
  StampFromHostTime(static_cast<int64_t>(WriteTimeOf(path).tv_sec), &listing.date, &listing.time);
  if (IsReadOnlyFile(path)) listing.attributes |= ReadOnlyAttribute;
  return listing;
}

// Takes the listing immediately before the call, so size, stamp and attributes agree with the file
// on disk. Tests that need a stale or false listing call BrandArchive directly.
BrandResult BrandListed(const std::string& path) {
  Listing listing = ListEntry(path);
  return BrandArchive(path.c_str(), listing.size, listing.date, listing.time, listing.attributes);
}

// Loads the global comment that BrandArchive writes. The ASSERT leaves only this function: with a
// text longer than CommentCapacity the calling test goes on with the comment set before.
void SetComment(const std::string& text) {
  ASSERT_LE(text.size(), static_cast<size_t>(CommentCapacity));
  // Clearing the whole structure first keeps the tail of a longer earlier comment from staying
  // behind a shorter new one. Length is set apart from the text, so an empty string gives a length
  // of 0.
  CommentText = {};
  memcpy(CommentText.Text, text.data(), text.size());
  CommentText.Length = static_cast<int>(text.size());
}

// A comment of length bytes without a NUL or a record signature in it.
std::string CommentOfLength(int length) {
  // The letters repeat after 26, so a length of 28 gives A to Z followed by AB, and a length of 0
  // gives an empty comment. The changing letters make a shifted or repeated piece show up in a
  // byte comparison, which a run of one letter would hide.
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// Must come after the file's content is written, since a write moves the host's time. A later
// chmod leaves the write time alone, so tests may change the mode after this call.
void SetKnownTime(const std::string& path) {
  SetWriteTime(path, HostTimeFromStamp(KnownDate, KnownTime), KnownNanoseconds);
}

#ifndef _WIN32
// Uses lstat, so for a link this would give the mode of the link itself. The mask drops the file
// type and keeps the permission bits together with set-user, set-group and sticky, which lets
// results be compared with plain octal values such as 0444.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(0, lstat(path.c_str(), &status));
  return status.st_mode & 07777;
}
#endif

// Low byte first, as ZIP stores its numbers: 300 is 0x012C and becomes the bytes 2C 01. Values
// above 65535 would lose their upper bits, so callers must stay within 16 bits.
std::string Little16(int value) {
  std::string bytes;
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
  return bytes;
}

// The promise for every result but Branded: same bytes, same length, same
// last-write time to the nanosecond.
void ExpectUntouched(const std::string& path, const std::string& before) {
  // Comparing inside EXPECT_TRUE keeps two whole binary archives out of the failure output.
  EXPECT_TRUE(ReadFile(path) == before) << "the archive changed";
  struct timespec now = WriteTimeOf(path);
  EXPECT_EQ(HostTimeFromStamp(KnownDate, KnownTime), static_cast<int64_t>(now.tv_sec));
  // The fraction is what tells an untouched or exactly restored time from one set again out of the
  // packed stamp, which holds no fraction.
  EXPECT_EQ(KnownNanoseconds, now.tv_nsec);
}

// The promise for Branded: everything up to the record's comment length
// field as it was, then the new length and comment, then the end of the
// file; the time marked; and real readers agree.
void ExpectBranded(const std::string& path, const std::string& before, int64_t record_offset,
                   const std::string& comment, bool check_readers = true) {
  std::string after = ReadFile(path);
  // Builds the whole expected file from the old bytes. The end record is kept up to its comment
  // length field, and whatever followed that field in the old file is absent here, so a leftover
  // tail of a longer old comment fails the size check as well as the comparison.
  std::string expected = before.substr(0, static_cast<size_t>(record_offset) + CommentLengthField) +
                         Little16(static_cast<int>(comment.size())) + comment;
  EXPECT_EQ(expected.size(), after.size());
  EXPECT_TRUE(after == expected) << "the archive is not the old one with the new comment";
  struct timespec now = WriteTimeOf(path);
  // The expected time runs KnownTime through MarkTime under the current RunSettings, so a test
  // must not change the stamp settings between branding and this check. Only seconds are compared,
  // because a marked time comes from a packed stamp.
  EXPECT_EQ(HostTimeFromStamp(KnownDate, MarkTime(KnownTime)), static_cast<int64_t>(now.tv_sec));
  if (!check_readers || !RealReadersRun()) return;
  EXPECT_TRUE(UnzipTestPasses(path));
  // The unzip helper's text ends in a line feed when there is a comment and is empty when there is
  // none, while the Python helper gives the comment bare.
  EXPECT_EQ(comment.empty() ? "" : comment + "\n", UnzipComment(path));
  EXPECT_EQ(comment, PythonZipComment(path));
}

// Covers text, binary and empty data. The binary bytes come from a generator with a fixed seed
// whose uint32_t arithmetic wraps by definition, so a second call yields the same entries and
// tests can compare what a reader returns with a fresh copy.
std::vector<ZipEntry> SampleEntries() {
  std::string binary;
  uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    binary += static_cast<char>((seed >> 16) & 0xFF);
  }
  return {{"readme.txt", "Kestovan sample text\nline two\n"},
          {"values.bin", binary},
          {"empty.txt", ""}};
}

// Stored filler that holds no signature, to push the record away from the
// start of the file.
std::vector<ZipEntry> FillerEntries(int data_size) {
  return {{"filler.txt", std::string(static_cast<size_t>(data_size), 'a')}};
}

// The run state is reset before as well as after a test, because the settings and the comment are
// globals that the tests change and that outlive a single fixture.
class ZipComment : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }

  // Writes bytes as path with the known time; returns them.
  std::string Place(const std::string& name, const std::string& bytes) {
    // Returns the bytes and not the path, so that a test can keep them as its "before" picture in
    // the same statement that creates the file.
    std::string path = dir / name;
    WriteFile(path, bytes);
    SetKnownTime(path);
    return bytes;
  }

  TempDir dir;
};

// The real writers and readers run as programs of this host.
#ifndef _WIN32
TEST_F(ZipComment, BrandsArchivesOfRealWritersSoThatRealReadersAgree) {
  // The rows vary the old length against the new one, since that decides whether the file grows,
  // shrinks or keeps its size. A 700-byte comment replaced by "short" must lose 695 bytes at the
  // end, while the 10-byte pair changes the content without changing the size.
  struct Case {
    const char* what;
    bool info_zip;
    std::string old_comment;
    std::string comment;
  } cases[] = {
      {"zipfile, no old comment", false, "", "Kestovan brand: visit the archive room"},
      {"zipfile, old comment longer", false, std::string(700, 'o'), "short"},
      {"zipfile, old comment shorter", false, "old", CommentOfLength(CommentCapacity)},
      {"zipfile, old comment of the same length", false, "0123456789", "abcdefghij"},
      {"zipfile, empty new comment", false, "an old comment", ""},
      {"Info-ZIP, old comment", true, "made by zip", "Kestovan brand, second line"},
      {"Info-ZIP, no old comment", true, "", "new"},
      {"Info-ZIP, empty new comment", true, "old comment", ""},
  };
  std::vector<ZipEntry> entries = SampleEntries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "real.zip";
    if (c.info_zip) {
      WriteZipWithInfoZip(path, entries, c.old_comment);
    } else {
      WriteZipWithPython(path, entries, c.old_comment);
    }
    SetKnownTime(path);
    std::string before = ReadFile(path);
    int64_t record = LastEndRecordOffset(before);
    // Checks the writer before the branding: the record must sit exactly its own size plus the old
    // comment before the end. If the writer had added anything after the comment, the offset used
    // by the later comparison would mean something else.
    ASSERT_EQ(static_cast<int64_t>(before.size() - EndRecordSize - c.old_comment.size()), record);

    SetComment(c.comment);
    EXPECT_EQ(Branded, BrandListed(path));
    ExpectBranded(path, before, record, c.comment);
    EXPECT_TRUE(PythonReadsEntries(path, entries));
    // The next case uses the same path, and removing the file makes it start from nothing and not
    // from an archive that a writer might add to.
    RunShell("rm -f " + ShellQuote(path));
  }
}
#endif

TEST_F(ZipComment, CutsBytesThatFollowTheOldComment) {
  std::string archive = BuildZip(SampleEntries(), "old");
  std::string before = Place("trailing.zip", archive + std::string(300, 'j'));
  SetComment("brand");
  EXPECT_EQ(Branded, BrandListed(dir / "trailing.zip"));
  // The record lies before the old comment, whose length is 3, and the offset is counted from the
  // end of the archive proper. The 300 bytes of junk are therefore left out of the sum, and the
  // expected file ends with the new comment.
  ExpectBranded(dir / "trailing.zip", before, archive.size() - EndRecordSize - 3, "brand");
}

#ifndef _WIN32
// Returns bytes in memory so that several archives can be joined before anything is placed under
// test. The scratch directory lasts only for the call, and the file is read before it goes away.
std::string WrittenWithPython(const std::vector<ZipEntry>& entries, const std::string& comment) {
  TempDir scratch;
  WriteZipWithPython(scratch / "p.zip", entries, comment);
  return ReadFile(scratch / "p.zip");
}

std::string WrittenWithInfoZip(const std::vector<ZipEntry>& entries, const std::string& comment) {
  TempDir scratch;
  WriteZipWithInfoZip(scratch / "i.zip", entries, comment);
  return ReadFile(scratch / "i.zip");
}

// Offset of the n-th local header signature (n from 0) in bytes.
size_t LocalHeaderOffset(const std::string& bytes, int n) {
  size_t at = bytes.find("PK\x03\x04");
  for (int i = 0; i < n && at != std::string::npos; ++i) at = bytes.find("PK\x03\x04", at + 1);
  return at;
}

// Archives glued together as `cat` glues them, and the tail of one glued
// to another: readers take the last end record, find its directory by its
// size and treat everything before as a prefix. Branding must leave them
// the same entries.
TEST_F(ZipComment, BrandsTheLastOfGluedArchivesSoThatReadersSeeTheSameEntries) {
  std::vector<ZipEntry> first = {{"first.txt", "the first archive\n"}, {"shared.txt", "one"}};
  std::vector<ZipEntry> second = SampleEntries();
  std::vector<ZipEntry> third = {{"third.txt", "the third archive\n"}};
  std::vector<ZipEntry> many;
  for (int i = 0; i < 8; ++i) {
    many.push_back({"a-rather-long-entry-name-number-" + std::to_string(i) + ".txt",
                    std::string(40, static_cast<char>('a' + i))});
  }
  std::vector<ZipEntry> long_one = FillerEntries(30000);
  long_one.push_back({"late.txt", "past the filler\n"});
  std::string long_archive = BuildZip(long_one, "long");
  std::string python_second = WrittenWithPython(second, "second");
  std::string short_archive = BuildZip({{"s", "t"}}, "");

  struct Case {
    const char* what;
    std::string bytes;
    int step;
    // The entries readers see, when every one of them reads back.
    std::vector<ZipEntry> readable;
  } cases[] = {
      {"zipfile after zipfile", WrittenWithPython(first, "first") + python_second, 2048, second},
      {"Info-ZIP after Info-ZIP",
       WrittenWithInfoZip(first, "first") + WrittenWithInfoZip(second, "second"), 2048, second},
      {"Zip64 after zipfile", WrittenWithPython(first, "") + BuildZip64(second, "z64"), 2048,
       second},
      {"zipfile after Zip64", BuildZip64(first, "z64") + python_second, 2048, second},
      {"three in a row",
       WrittenWithPython(first, "1") + WrittenWithInfoZip(second, "2") + BuildZip(third, "3"), 2048,
       third},
      {"central header below the block read", BuildZip(first, "") + BuildZip(many, ""), 256, many},
      {"whole file in one read", BuildZip(first, "") + BuildZip(third, "x"), 12288, third},
      {"the tail of a long archive after a short one (offsets below the start)",
       short_archive + long_archive.substr(LocalHeaderOffset(long_archive, 1)),
       2048,
       {}},
      {"the tail of an archive after a longer one",
       long_archive + python_second.substr(LocalHeaderOffset(python_second, 1)),
       2048,
       {}},
      {"an old comment that holds a whole archive",
       WrittenWithPython(first, BuildZip(third, "inner")), 2048, third},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings.Bufstep = c.step;
    std::string path = dir / "glued.zip";
    std::string before = Place("glued.zip", c.bytes);
    int64_t record = LastEndRecordOffset(before);
    std::string view = ReaderView(path);
    ASSERT_EQ(std::string::npos, view.find("not opened")) << view;

    SetComment("Kestovan brand");
    EXPECT_EQ(Branded, BrandListed(path));
    ExpectBranded(path, before, record, "Kestovan brand", false);
    EXPECT_EQ(view, ReaderView(path));
    EXPECT_EQ("Kestovan brand", PythonZipComment(path));
    EXPECT_EQ("Kestovan brand\n", UnzipComment(path));
    if (!c.readable.empty()) {
      EXPECT_TRUE(PythonReadsEntries(path, c.readable));
    }
  }
}
#endif

std::string Signature(char third, char fourth) { return std::string{'P', 'K', third, fourth}; }

// What may follow the end record's comment: ZIP structures may be archive
// data that readers take, so the archive is left alone; other bytes are
// cut.
TEST_F(ZipComment, LeavesAnArchiveFollowedByZipStructuresAndCutsOtherBytes) {
  std::string other = BuildZip({{"b.txt", "bee"}}, "");
  struct Case {
    const char* what;
    std::string old_comment;
    std::string following;
    bool cut;
  } cases[] = {
      {"a local header", "old", "junk " + Signature(3, 4) + " junk", false},
      {"a central header", "old", "junk " + Signature(1, 2) + " junk", false},
      {"an end record too short to be one", "old", "junk " + Signature(5, 6) + " junk", false},
      {"a Zip64 end record", "old", "junk " + Signature(6, 6) + " junk", false},
      {"a Zip64 end locator", "old", "junk " + Signature(6, 7) + " junk", false},
      {"a data descriptor", "old", "junk " + Signature(7, 8) + " junk", false},
      {"a signature right after the comment", "old", Signature(3, 4), false},
      {"a signature in the last four bytes", "old", std::string(600, '\0') + Signature(1, 2),
       false},
      {"an archive without its end record", "old", other.substr(0, other.size() - EndRecordSize),
       false},
      {"the head of an archive", "old", other.substr(0, 40), false},
      {"an empty archive", "old", BuildZip({}, ""), false},
      {"zero padding", "old", std::string(512, '\0'), true},
      {"text", "old", "some junk\r\n", true},
      {"near misses", "old",
       "PK PK" + Signature(3, 5) + Signature(1, 1) + Signature(5, 5) + Signature(7, 7) +
           Signature(8, 7) + "KP",
       true},
      {"a signature cut short at the end", "old", "xx" + std::string("PK\x03", 3), true},
      {"signatures inside the old comment only", "a" + Signature(3, 4) + Signature(1, 2) + "b", "",
       true},
      {"signatures inside the old comment, junk after", Signature(7, 8) + Signature(6, 7), "junk",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = BuildZip(SampleEntries(), c.old_comment);
    std::string path = dir / "followed.zip";
    std::string before = Place("followed.zip", archive + c.following);
    SetComment("brand");
    BrandResult result = BrandListed(path);
    if (c.cut) {
      EXPECT_EQ(Branded, result);
      ExpectBranded(path, before, archive.size() - EndRecordSize - c.old_comment.size(), "brand");
      if (RealReadersRun()) {
        EXPECT_TRUE(PythonReadsEntries(path, SampleEntries()));
      }
    } else {
      EXPECT_EQ(EndRecordNotFound, result);
      ExpectUntouched(path, before);
    }
  }
}

// The expected time in ExpectBranded follows the same settings, so each row checks that
// BrandArchive applies MarkTime under those settings. The last row must still be branded although
// its seconds stay as they were.
TEST_F(ZipComment, MarksTheTimeAsTheMarkingRuleSays) {
  struct Case {
    const char* what;
    int old_type;
    int no_stamp;
  } cases[] = {{"normal mark", 0, 0}, {"old-type mark", 1, 0}, {"no mark", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings.OldTimeStamp = c.old_type;
    RunSettings.NoTimeStamp = c.no_stamp;
    std::string before = Place("marked.zip", BuildZip(SampleEntries(), ""));
    SetComment("c");
    EXPECT_EQ(Branded, BrandListed(dir / "marked.zip"));
    ExpectBranded(dir / "marked.zip", before, before.size() - EndRecordSize, "c", false);
  }
}

// The search reaches K whole blocks before the end, K = ceil(T / B) - 1
// with T = TailRoom - L, unless the file is shorter and is read from its start.
TEST_F(ZipComment, SearchReachesExactlyAsFarAsWholeBlocksFit) {
  struct Case {
    const char* what;
    int step;
    int comment_length;
    int filler;    // bytes of stored data before the directory
    int distance;  // of the record from the end of the file
    bool found;
  } cases[] = {
      {"B 256, L 0, at the reach", 256, 0, 30000, 24320, true},
      {"B 256, L 0, one byte past", 256, 0, 30000, 24321, false},
      {"B 2048, L 0, at the reach", 2048, 0, 30000, 22528, true},
      {"B 2048, L 0, one byte past", 2048, 0, 30000, 22529, false},
      {"B 2048, L 100, at the reach", 2048, 100, 30000, 22528, true},
      {"B 2048, L 100, one byte past", 2048, 100, 30000, 22529, false},
      {"B 2048, L 8192, at the reach", 2048, 8192, 30000, 14336, true},
      {"B 2048, L 8192, one byte past", 2048, 8192, 30000, 14337, false},
      {"B 4096, L 100, at the reach", 4096, 100, 30000, 20480, true},
      {"B 4096, L 100, one byte past", 4096, 100, 30000, 20481, false},
      {"B 4096, L 4080 (T a whole number of blocks), at the reach", 4096, 4080, 30000, 16384, true},
      {"B 4096, L 4080 (T a whole number of blocks), one byte past", 4096, 4080, 30000, 16385,
       false},
      {"B 8192, L 8192, at the reach", 8192, 8192, 30000, 8192, true},
      {"B 8192, L 8192, one byte past", 8192, 8192, 30000, 8193, false},
      {"B 12288, L 0, at the reach", 12288, 0, 30000, 12288, true},
      {"B 12288, L 0, one byte past", 12288, 0, 30000, 12289, false},
      {"B 12288, a file of one block and a bit: only one block", 12288, 0, 600, 12400, false},
      {"B 2048, a file shorter than the reach: read from its start", 2048, 0, 200, 20000, true},
      {"B 12288, a file shorter than one block: read whole", 12288, 0, 100, 11000, true},
      {"no old comment", 2048, 50, 30000, EndRecordSize, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings.Bufstep = c.step;
    std::string archive = BuildZip(
        FillerEntries(c.filler), std::string(static_cast<size_t>(c.distance - EndRecordSize), 'x'));
    std::string before = Place("reach.zip", archive);
    std::string comment = CommentOfLength(c.comment_length);
    SetComment(comment);
    BrandResult result = BrandListed(dir / "reach.zip");
    if (c.found) {
      EXPECT_EQ(Branded, result);
      ExpectBranded(dir / "reach.zip", before, before.size() - c.distance, comment,
                    c.distance == EndRecordSize || c.step == 2048);
    } else {
      EXPECT_EQ(EndRecordNotFound, result);
      ExpectUntouched(dir / "reach.zip", before);
    }
  }
}

// A block boundary inside the signature, between two full blocks and
// between the short block at the file's start and the block above it.
TEST_F(ZipComment, FindsASignatureAcrossABlockBoundary) {
  struct Case {
    const char* what;
    int filler;
    int bytes_below;  // of the signature below the boundary
  } cases[] = {
      {"full blocks, 1 byte below", 30000, 1},  {"full blocks, 2 bytes below", 30000, 2},
      {"full blocks, 3 bytes below", 30000, 3}, {"start block, 1 byte below", 100, 1},
      {"start block, 2 bytes below", 100, 2},   {"start block, 3 bytes below", 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = BuildZip(FillerEntries(c.filler), std::string(300, 'x'));
    int distance = 300 + EndRecordSize;
    RunSettings.Bufstep = distance - c.bytes_below;
    if (c.filler < 1000) {
      ASSERT_LT(static_cast<int>(archive.size()), 2 * RunSettings.Bufstep);
    }
    std::string before = Place("straddle.zip", archive);
    SetComment("across");
    EXPECT_EQ(Branded, BrandListed(dir / "straddle.zip"));
    ExpectBranded(dir / "straddle.zip", before, before.size() - distance, "across", false);
    if (RealReadersRun()) {
      EXPECT_TRUE(UnzipTestPasses(dir / "straddle.zip"));
    }
  }
}

TEST_F(ZipComment, PassesOverASignatureInsideTheOldComment) {
  // Four signature bytes and these 18 make up the 22 bytes of an end record. Read as numbers the
  // fields are nonsense: the comment length would be 0x7A7A, or 31354, far more than the bytes
  // that follow, so the search has to go on to the record below.
  std::string fake_fields(18, 'z');
  struct Case {
    const char* what;
    std::string old_comment;
    int step;
    bool found;
  } cases[] = {
      {"a whole fake record", "before PK\x05\x06" + fake_fields + " after", 2048, true},
      {"a fake at the very end", "ends in PK\x05\x06zz", 2048, true},
      {"a fake of the last four bytes", "ends in PK\x05\x06", 2048, true},
      {"two fakes", "PK\x05\x06" + fake_fields + "PK\x05\x06" + fake_fields, 2048, true},
      {"only the fake within reach", std::string(13000, 'y') + "PK\x05\x06" + fake_fields + "tail",
       12288, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings.Bufstep = c.step;
    std::string archive = BuildZip(FillerEntries(30000), c.old_comment);
    std::string before = Place("fake.zip", archive);
    SetComment("the real one");
    BrandResult result = BrandListed(dir / "fake.zip");
    if (c.found) {
      EXPECT_EQ(Branded, result);
      ExpectBranded(dir / "fake.zip", before, before.size() - EndRecordSize - c.old_comment.size(),
                    "the real one");
    } else {
      EXPECT_EQ(EndRecordNotFound, result);
      ExpectUntouched(dir / "fake.zip", before);
    }
  }
}

#ifndef _WIN32
TEST_F(ZipComment, PassesOverACopyOfTheRealRecordInAZipfileComment) {
  // The copy names the real directory, which does not end where the copy
  // begins. zipfile itself refuses the archive until the copy is gone.
  std::vector<ZipEntry> entries = SampleEntries();
  std::string probe = BuildZip(entries, "");
  // The probe has no comment, so its last EndRecordSize bytes are the whole record. Unlike the
  // filler of the previous test, this copy has plausible fields, and its comment length of 0 is no
  // help in telling it apart by size alone.
  std::string copy = probe.substr(probe.size() - EndRecordSize);
  std::string old_comment = "copy: " + copy + " end";
  std::string path = dir / "copy.zip";
  WriteZipWithPython(path, entries, old_comment);
  SetKnownTime(path);
  std::string before = ReadFile(path);
  SetComment("branded past the copy");
  EXPECT_EQ(Branded, BrandListed(path));
  ExpectBranded(path, before, before.size() - EndRecordSize - old_comment.size(),
                "branded past the copy");
  EXPECT_TRUE(PythonReadsEntries(path, entries));
}
#endif

TEST_F(ZipComment, BrandsAZip64ArchiveByItsLocator) {
  std::vector<ZipEntry> entries = SampleEntries();
  std::string old_comment(400, 'q');
  std::string archive = BuildZip64(entries, old_comment);
  int distance = EndRecordSize + static_cast<int>(old_comment.size());
  struct Case {
    const char* what;
    int step;
  } cases[] = {
      {"locator in the block read", 2048},
      {"locator below the block read", distance},
      {"whole file in one read", 12288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings.Bufstep = c.step;
    std::string before = Place("zip64.zip", archive);
    if (RealReadersRun()) {
      ASSERT_TRUE(UnzipTestPasses(dir / "zip64.zip"));
    }
    SetComment("zip64 brand");
    EXPECT_EQ(Branded, BrandListed(dir / "zip64.zip"));
    ExpectBranded(dir / "zip64.zip", before, before.size() - distance, "zip64 brand");
    if (RealReadersRun()) {
      EXPECT_TRUE(PythonReadsEntries(dir / "zip64.zip", entries));
    }
  }

  // The same end record without its locator names no directory.
  std::string broken = archive;
  size_t locator = broken.size() - distance - 20;
  ASSERT_EQ("PK\x06\x07", broken.substr(locator, 4));
  broken[locator + 3] = 'X';
  std::string before = Place("nolocator.zip", broken);
  SetComment("zip64 brand");
  EXPECT_EQ(EndRecordNotFound, BrandListed(dir / "nolocator.zip"));
  ExpectUntouched(dir / "nolocator.zip", before);
}

TEST_F(ZipComment, LeavesFilesThatDoNotBeginWithALocalHeader) {
  std::string archive = BuildZip(SampleEntries(), "");
  struct Case {
    const char* what;
    std::string bytes;
    BrandResult result;
  } cases[] = {
      {"empty", "", NotZipArchive},
      {"one byte", "P", NotZipArchive},
      {"two bytes", "PK", NotZipArchive},
      {"three bytes", "PK\x03", NotZipArchive},
      {"another signature", std::string("PK\x03\x05", 4) + archive.substr(4), NotZipArchive},
      {"a self-extracting program", "MZ" + std::string(3000, '\x90') + archive, NotZipArchive},
      {"an empty archive", BuildZip({}, ""), NotZipArchive},
      {"text", "just some text\n", NotZipArchive},
      {"only a local header signature", "PK\x03\x04", EndRecordNotFound},
      {"an archive cut before its end record", archive.substr(0, archive.size() - EndRecordSize),
       EndRecordNotFound},
      {"an end record cut short", archive.substr(0, archive.size() - 3), EndRecordNotFound},
  };
  SetComment("never written");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = Place("other.zip", c.bytes);
    EXPECT_EQ(c.result, BrandListed(dir / "other.zip"));
    ExpectUntouched(dir / "other.zip", before);
  }
}

TEST_F(ZipComment, ReadsASmallFileOnceAndALargeOneFromItsTail) {
  struct Case {
    const char* what;
    int filler;
    std::string old_comment;
    int reads;
    int size_changes;
  } cases[] = {
      {"shorter than one block, grows", 100, "", 1, 0},
      {"shorter than one block, cut", 100, std::string(50, 'o'), 1, 1},
      {"longer, record in the last block", 30000, "", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = Place("calls.zip", BuildZip(FillerEntries(c.filler), c.old_comment));
    CountingFiles files;
    // Installed after Place and withdrawn before ExpectBranded, so the test's own file traffic
    // stays out of the counts. A size change is expected only when the new comment is shorter than
    // the old one, because a growing file is extended by the write itself.
    UseFiles(&files);
    SetComment("counted");
    EXPECT_EQ(Branded, BrandListed(dir / "calls.zip"));
    UseFiles(nullptr);
    EXPECT_EQ(1, files.opens);
    EXPECT_EQ(c.reads, files.reads);
    EXPECT_EQ(1, files.writes);
    EXPECT_EQ(c.size_changes, files.size_changes);
    EXPECT_EQ(1, files.stamps);
    EXPECT_EQ(1, files.closes);
    ExpectBranded(dir / "calls.zip", before, before.size() - EndRecordSize - c.old_comment.size(),
                  "counted", false);
  }
}

TEST_F(ZipComment, AFailedReadAtAnyPointLeavesTheArchive) {
  // Record in the fifth block back: head, five blocks.
  RunSettings.Bufstep = 256;
  // The record is 1122 bytes from the end, and four blocks of 256 cover only 1024, so a fifth is
  // needed. With the read of the head that makes six reads, which is why the loop ends at 6.
  std::string archive = BuildZip(FillerEntries(5000), std::string(1100, 'x'));
  SetComment("never written");
  for (int fail = 1; fail <= 6; ++fail) {
    SCOPED_TRACE("read " + std::to_string(fail) + " fails");
    std::string before = Place("reads.zip", archive);
    FaultFiles faults;
    faults.Arm(FaultKind::Read, fail);
    CountingFiles files(&faults);
    UseFiles(&files);
    BrandResult result = BrandListed(dir / "reads.zip");
    UseFiles(nullptr);
    // A failed first read leaves the file's kind unknown, and the result is the same as for a file
    // that is no archive. From the second read on, the head has been recognised and the failure is
    // reported as ReadFailed.
    EXPECT_EQ(fail == 1 ? NotZipArchive : ReadFailed, result);
    // The count equals the number of the failing read, so the search must stop there and neither
    // try again nor go on to another block.
    EXPECT_EQ(fail, files.reads);
    EXPECT_EQ(0, files.writes);
    ExpectUntouched(dir / "reads.zip", before);
  }
}

TEST_F(ZipComment, AWriteThatStopsShortIsUndone) {
  struct Case {
    const char* what;
    std::string old_comment;
    int comment_length;
  } cases[] = {
      {"new comment grows the file", "", 40},
      {"new comment cuts the file", std::string(90, 'o'), 30},
      {"same length", std::string(25, 'o'), 25},
  };
  for (const Case& c : cases) {
    std::string archive = BuildZip(SampleEntries(), c.old_comment);
    SetComment(CommentOfLength(c.comment_length));
    // Record and comment go out in one write, of 62 bytes in the first row. The loop tries each
    // shorter length from 0 to 61, since a stop at the full length would be a success. The cut may
    // fall in the kept record fields, in the length field or in the comment.
    for (int stop = 0; stop < EndRecordSize + c.comment_length; ++stop) {
      SCOPED_TRACE(std::string(c.what) + ", write stops after " + std::to_string(stop));
      std::string before = Place("short.zip", archive);
      // The first write stops after stop bytes (really written); none at all
      // is a failed write.
      FaultFiles faults;
      faults.Arm(stop == 0 ? FaultKind::Write : FaultKind::ShortWrite, 1);
      faults.SetShortWriteLength(stop);
      CountingFiles files(&faults);
      UseFiles(&files);
      BrandResult result = BrandListed(dir / "short.zip");
      UseFiles(nullptr);
      EXPECT_EQ(WriteFailed, result);
      // No stamp may be counted, yet the exact old time with its fraction has to be back after
      // bytes were really written. The bytes are compared too, so a file that had grown must also
      // have its old length again.
      EXPECT_EQ(0, files.stamps);
      ExpectUntouched(dir / "short.zip", before);
    }
  }
}

TEST_F(ZipComment, AFailedCutIsUndone) {
  std::string before = Place("cut.zip", BuildZip(SampleEntries(), std::string(500, 'o')));
  FaultFiles faults;
  faults.Arm(FaultKind::SizeChange, 1, true);
  CountingFiles files(&faults);
  UseFiles(&files);
  SetComment("shorter than the old one");
  EXPECT_EQ(WriteFailed, BrandListed(dir / "cut.zip"));
  UseFiles(nullptr);
  EXPECT_EQ(0, files.stamps);
  ExpectUntouched(dir / "cut.zip", before);
  if (RealReadersRun()) {
    EXPECT_TRUE(UnzipTestPasses(dir / "cut.zip"));
  }
}

// A file size limit, modes, locks and links are this host's own; the
// Windows platform tests check attributes and no-sharing opens.
#ifndef _WIN32
// Runs BrandArchive in a child under a file size limit; its result.
int BrandUnderSizeLimit(const std::string& path, rlim_t limit) {
  Listing listing = ListEntry(path);
  ChildOptions options;
  options.file_size_limit = static_cast<long long>(limit);
  return InChild(
      [&] {
        IgnoreWriteSignals();
        return static_cast<int>(BrandArchive(path.c_str(), listing.size, listing.date, listing.time,
                                             listing.attributes));
      },
      options);
}

TEST_F(ZipComment, AWritePastTheFileSizeLimitLeavesTheArchive) {
  std::string archive = BuildZip(SampleEntries(), "");
  int64_t record = static_cast<int64_t>(archive.size()) - EndRecordSize;
  // The limits move upward through the write. The first two let no byte through, the third lets 10
  // bytes of the record pass, and the last leaves 7 bytes beyond the old end, so undoing it
  // includes shortening the file again.
  struct Case {
    const char* what;
    int64_t limit;
  } cases[] = {
      {"limit below the record", record - 100},
      {"limit at the record", record},
      {"limit inside the record's kept bytes", record + 10},
      {"limit at the old end", static_cast<int64_t>(archive.size())},
      {"limit inside the new comment", static_cast<int64_t>(archive.size()) + 7},
  };
  SetComment(CommentOfLength(60));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = Place("limit.zip", archive);
    EXPECT_EQ(WriteFailed, BrandUnderSizeLimit(dir / "limit.zip", static_cast<rlim_t>(c.limit)));
    ExpectUntouched(dir / "limit.zip", before);
    EXPECT_TRUE(UnzipTestPasses(dir / "limit.zip"));
  }
}

TEST_F(ZipComment, ReadOnlyArchiveNeedsIgnoreAttribAndGetsItsModeBack) {
  struct Case {
    const char* what;
    // The second mode lets the group write while the owner may not, and the third has an execute
    // bit. Restoring a fixed 0444 would pass the first row and fail these two.
    mode_t mode;
  } cases[] = {{"r--r--r--", 0444}, {"r--rw-r--", 0464}, {"r-x------", 0500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "readonly.zip";
    std::string before = Place("readonly.zip", BuildZip(SampleEntries(), "old"));
    ASSERT_EQ(0, chmod(path.c_str(), c.mode));
    SetComment("lifted");

    RunSettings.IgnoreAttrib = 0;
    EXPECT_EQ(OpenFailed, BrandListed(path));
    ExpectUntouched(path, before);
    EXPECT_EQ(c.mode, ModeOf(path));

    // The same file serves both halves: the refusal above left it unchanged, so the "before" bytes
    // still hold. The mode is checked ahead of the readers to catch it straight after the call.
    RunSettings.IgnoreAttrib = 1;
    EXPECT_EQ(Branded, BrandListed(path));
    EXPECT_EQ(c.mode, ModeOf(path));
    ExpectBranded(path, before, before.size() - EndRecordSize - 3, "lifted");
    RunShell("rm -f " + ShellQuote(path));
  }
}

TEST_F(ZipComment, IgnoreAttribPutsTheModeBackWhateverTheResult) {
  std::string path = dir / "kept.zip";
  RunSettings.IgnoreAttrib = 1;
  SetComment("never written");

  std::string before = Place("kept.zip", "not an archive");
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  EXPECT_EQ(NotZipArchive, BrandListed(path));
  EXPECT_EQ(0444u, ModeOf(path));
  ExpectUntouched(path, before);

  // The open fails while another process holds its lock.
  path = dir / "held.zip";
  before = Place("held.zip", BuildZip(SampleEntries(), ""));
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  // The lock is held through a second open in this same process. flock ties a lock to the open
  // file and not to the process, so it conflicts with the one BrandArchive asks for just as a
  // stranger's would, and closing the descriptor releases it.
  int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, flock(holder, LOCK_SH));
  EXPECT_EQ(OpenFailed, BrandListed(path));
  close(holder);
  EXPECT_EQ(0444u, ModeOf(path));
  ExpectUntouched(path, before);

  // A writable archive keeps its mode untouched too.
  before = Place("writable.zip", BuildZip(SampleEntries(), ""));
  // IgnoreAttrib is still on here, but the file was never read-only. The mode must come out as
  // 0640 and not as some default that a needless restore would leave.
  ASSERT_EQ(0, chmod((dir / "writable.zip").c_str(), 0640));
  EXPECT_EQ(Branded, BrandListed(dir / "writable.zip"));
  EXPECT_EQ(0640u, ModeOf(dir / "writable.zip"));
}

TEST_F(ZipComment, ArchiveLockedByAnotherHolderIsNotOpened) {
  std::string path = dir / "locked.zip";
  std::string before = Place("locked.zip", BuildZip(SampleEntries(), ""));
  SetComment("never written");
  // A shared lock conflicts only with a request for an exclusive one, so the first round shows
  // that the archive is opened for sole use. The call must also return at once: the holder is
  // released only afterwards, and waiting for it would hang the test.
  for (int lock : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(lock == LOCK_SH ? "shared lock" : "exclusive lock");
    int holder = open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(0, flock(holder, lock));
    EXPECT_EQ(OpenFailed, BrandListed(path));
    close(holder);
    ExpectUntouched(path, before);
  }
  // With the holder gone the same call succeeds, which shows that the lock was the only reason for
  // the refusals.
  EXPECT_EQ(Branded, BrandListed(path));
}

TEST_F(ZipComment, ALinkedArchiveIsNotTouched) {
  std::string target = dir / "target.zip";
  std::string link = dir / "link.zip";
  std::string before = Place("target.zip", BuildZip(SampleEntries(), "old"));
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  SetComment("never written");

  EXPECT_EQ(OpenFailed, BrandListed(link));
  ExpectUntouched(target, before);

  // With IgnoreAttrib the link's target keeps its read-only mode.
  ASSERT_EQ(0, chmod(target.c_str(), 0444));
  RunSettings.IgnoreAttrib = 1;
  Listing listing = ListEntry(link);
  // The read-only attribute is passed by hand, whatever the listing of the link says, so that
  // lifting the mode is asked for. chmod follows links, and a lift done by path would therefore
  // make the target writable.
  EXPECT_EQ(OpenFailed, BrandArchive(link.c_str(), listing.size, listing.date, listing.time,
                                     ReadOnlyAttribute));
  EXPECT_EQ(0444u, ModeOf(target));
  ExpectUntouched(target, before);
}
#endif

TEST_F(ZipComment, AMissingArchiveIsAFailedOpen) {
  SetComment("never written");
  // The size and stamp describe a file that does not exist. The second call adds the read-only
  // attribute, so the attempt to lift a mode meets the missing file first, and neither call may
  // create it.
  EXPECT_EQ(OpenFailed, BrandArchive((dir / "gone.zip").c_str(), 100, KnownDate, KnownTime, 0));
  RunSettings.IgnoreAttrib = 1;
  EXPECT_EQ(OpenFailed,
            BrandArchive((dir / "gone.zip").c_str(), 100, KnownDate, KnownTime, ReadOnlyAttribute));
  EXPECT_FALSE(FileExists(dir / "gone.zip"));
}

TEST_F(ZipComment, SearchesTheFileAsItIsNotAsListed) {
  std::string path = dir / "grown.zip";
  std::string before = Place("grown.zip", BuildZip(SampleEntries(), "old"));
  SetComment("measured");
  // A listing from before the archive grew to its present size.
  EXPECT_EQ(Branded, BrandArchive(path.c_str(), 40, KnownDate, KnownTime, 0));
  ExpectBranded(path, before, before.size() - EndRecordSize - 3, "measured", false);
}

}  // namespace
