// Fails every file call that branding makes, one at a time, and checks the
// one promise each time: the archive is branded correctly or left as it
// was, and a walk goes on with the next archive.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "brand/mark.h"
#include "brand/walk.h"
#include "brand/zip_comment.h"
#include "platform/files.h"
#include "platform/stamps.h"
#include "report/console.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "state/stop.h"
#include "state/zip_format.h"
#include "support/archive.h"
#include "support/descriptors.h"
#include "support/fault_files.h"
#include "support/host_files.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/temp_dir.h"

namespace {

// Drives branding through a replaceable files layer that can refuse the n-th call of a chosen
// kind. A clean pass through it counts the calls of each kind; the loops then repeat the same work
// once for each counted call, from freshly placed archives, and compare the disk with images built
// by the test helpers. Settings, comment, counters and the files layer in use are process-wide, so
// they are set before a run, and the real files are put back before its results are read. Copies
// of branded archives go to unzip and Python's zipfile at the end.
const uint16_t KnownDate = PackDate(2003, 7, 21);
// The last argument is the two-seconds field: 5 means 09:41:10, neither time 0 nor field 31, so
// the archive starts unmarked and a mark written to it shows.
const uint16_t KnownTime = PackTime(9, 41, 5);
// Hundreds of nanoseconds, which every host keeps.
constexpr long KnownNanoseconds = 987654300;

// Both tests fill and walk their calls arrays through this list, so a kind left out here would be
// neither counted nor failed.
const FaultKind AllKinds[] = {FaultKind::Open,       FaultKind::Read,       FaultKind::Write,
                              FaultKind::ShortWrite, FaultKind::SizeChange, FaultKind::Stamp,
                              FaultKind::Close,      FaultKind::Attributes};

struct FileState {
  std::string bytes;
  struct timespec write_time;
  unsigned mode;
};

// Taken only while the fault files are out of use: once before they go in and once after they come
// out.
FileState StateOf(const std::string& path) {
  FileState state;
  state.bytes = ReadFile(path);
  state.write_time = WriteTimeOf(path);
  state.mode = PermissionsOf(path);
  return state;
}

// The order matters: writing the bytes moves the write time, so the time is set after them, and
// the read-only bit comes last because it would refuse both the write and the next placement.
void PlaceArchive(const std::string& path, const std::string& bytes, bool read_only) {
  SetReadOnlyFile(path, false);  // a left-over read-only copy must give way
  WriteFile(path, bytes);
  SetWriteTime(path, HostTimeFromStamp(KnownDate, KnownTime), KnownNanoseconds);
  ASSERT_TRUE(SetReadOnlyFile(path, read_only));
}

// Clearing the whole record first leaves no tail of a longer earlier comment and keeps the text
// NUL-terminated. The text must fit CommentCapacity; the longest here is 300 bytes.
void SetComment(const std::string& text) {
  CommentText = {};
  memcpy(CommentText.Text, text.data(), text.size());
  CommentText.Length = static_cast<int>(text.size());
}

// The seed is fixed, so each call gives the same noise. Its bytes come from bits 16 to 23, as the
// low bits of such a generator repeat after short periods.
std::vector<ZipEntry> Entries(int filler) {
  std::string binary;
  uint32_t seed = 77;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    binary += static_cast<char>((seed >> 16) & 0xFF);
  }
  return {{"notes.txt", "fault injection sample\n"},
          {"noise.bin", binary},
          {"filler.txt", std::string(static_cast<size_t>(filler), 'q')}};
}

struct Shape {
  const char* what;
  std::string archive;
  std::string comment;
  int bufstep;
  bool read_only;  // and branded with IgnoreAttrib
  // unzip warns about the archive before the last one and exits 1, before
  // branding as after; such copies are compared byte by byte only.
  bool glued = false;
};

// The sizes pick the path. 500 old bytes against 15 new ones cut 485 from the file. In the Zip64
// case the record starts 1100 + 22 = 1122 bytes before the end, past four blocks of 256 (1024) and
// inside the fifth. In the glued case the last archive's three central headers take at least 3 *
// 46 + 28 = 166 bytes before the 122 of record and comment, so the first lies outside the last
// 256.
std::vector<Shape> Shapes() {
  return {
      {"a shorter comment cuts the file", BuildZip(Entries(0), std::string(500, 'o')),
       "new and shorter", 2048, false},
      {"a longer comment grows the file", BuildZip(Entries(0), ""), std::string(300, 'n'), 2048,
       false},
      {"a small file read in one piece", BuildZip({{"a", "b"}}, "old"), "new", 2048, false},
      {"Zip64, the record five blocks back", BuildZip64(Entries(5000), std::string(1100, 'x')),
       "z64", 256, false},
      {"read-only, branded with /I", BuildZip(Entries(0), "ro"), "read-only no more", 2048, true},
      {"glued, the central header read apart",
       BuildZip({{"a", "b"}}, "first") + BuildZip(Entries(0), std::string(100, 'g')), "glued", 256,
       false, true},
  };
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before anything else is set up, so TearDown's comparison covers the whole test,
    // including each error path taken after an injected failure.
    descriptors_ = OpenDescriptors();
    ResetRunState();
    ConsoleStartupOn(&grid_);
    MakeDirectory(dir_ / "checked");
  }
  void TearDown() override {
    ResetRunState();
    EXPECT_EQ(descriptors_, OpenDescriptors()) << "a handle was left open";
  }

  // Keeps a copy of a branded archive for the real readers at the end.
  void KeepForReaders(const std::string& path) {
    // kept_ gives each copy a name of its own and is also the total the batch check must report.
    WriteFile(dir_ / ("checked/" + std::to_string(kept_++) + ".zip"), ReadFile(path));
  }

  // unzip -t and zipfile agree on every kept archive, whose comment is one
  // of comments.
  void CheckKeptWithRealReaders(const std::vector<std::string>& comments) {
    if (kept_ == 0 || !RealReadersRun()) return;
    std::string folder = ShellQuote(dir_ / "checked");
    std::string hex;
    // Hex digits and commas pass through the shell unchanged, whatever bytes a comment holds.
    for (const std::string& comment : comments) hex += (hex.empty() ? "" : ",") + Hex(comment);
    std::string tool = std::string(KESTOVAN_SOURCE_DIR) + "/tests/support/zip_batch_check.py";
    std::string output = ShellOutput("cd " + folder + " && printf '%s\\0' *.zip | python3 " +
                                     ShellQuote(tool) + " " + hex + " 2>&1");
    EXPECT_NE(std::string::npos, output.find("checked " + std::to_string(kept_))) << output;
    EXPECT_EQ(std::string::npos, output.find("bad ")) << output;
    EXPECT_EQ(std::string::npos, output.find("extra ")) << output;
    // Prints the name of each archive for which unzip exits with anything but 0, so empty output
    // means that all passed.
    std::string unzip_failures = ShellOutput(
        "cd " + folder +
        " && for f in *.zip; do unzip -tqq \"$f\" >/dev/null 2>&1 || echo \"$f\"; done");
    EXPECT_EQ("", unzip_failures);
  }

  GridScreen grid_{120, 40};
  TempDir dir_;
  int descriptors_ = 0;
  int kept_ = 0;
};

TEST_F(FaultInjection, EveryFailedCallLeavesTheArchiveBrandedOrAsItWas) {
  int injected = 0;
  std::vector<std::string> comments;
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.what);
    comments.push_back(shape.comment);
    RunSettings.Bufstep = shape.bufstep;
    RunSettings.IgnoreAttrib = shape.read_only ? 1 : 0;
    SetComment(shape.comment);
    std::string path = dir_ / "a.zip";
    uint8_t attributes = shape.read_only ? ReadOnlyAttribute : 0;
    std::string branded = WithEndComment(shape.archive, shape.comment);

    // Never armed, this one only counts. The archive is placed before it goes into use, and the
    // counts hold for the runs below because each starts from the same bytes, time and mode.
    FaultFiles counting;
    PlaceArchive(path, shape.archive, shape.read_only);
    UseFiles(&counting);
    ASSERT_EQ(Branded, BrandArchive(path.c_str(), 0, KnownDate, KnownTime, attributes));
    UseFiles(nullptr);
    int calls[FaultKindCount];
    for (FaultKind kind : AllKinds) calls[static_cast<int>(kind)] = counting.Calls(kind);

    for (FaultKind kind : AllKinds) {
      int count = calls[static_cast<int>(kind)];
      for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE(std::string(FaultKindName(kind)) + " call " + std::to_string(n) + " of " +
                     std::to_string(count) + " fails");
        PlaceArchive(path, shape.archive, shape.read_only);
        FileState before = StateOf(path);
        FaultFiles files;
        files.Arm(kind, n);
        UseFiles(&files);
        BrandResult result = BrandArchive(path.c_str(), 0, KnownDate, KnownTime, attributes);
        UseFiles(nullptr);
        ++injected;
        // Without this a run whose n-th call never came would pass as a plain branding and prove
        // nothing.
        EXPECT_TRUE(files.Fired());
        FileState after = StateOf(path);
        // A failed restore of the read-only bit is past mending: the
        // archive stays writable, its bytes are sound.
        bool restore_failed = kind == FaultKind::Attributes && n == count && shape.read_only;
        // The last counted attribute call on a read-only archive sets the bit back, hence n ==
        // count. In the other runs the mode must match even when branding failed after clearing
        // the bit.
        if (!restore_failed) {
          EXPECT_EQ(before.mode, after.mode);
        }
        if (result == Branded) {
          EXPECT_TRUE(after.bytes == branded) << "branded, but not as it should be";
          // An unmarked time only means a later run brands it again.
          if (kind != FaultKind::Stamp) {
            EXPECT_EQ(HostTimeFromStamp(KnownDate, MarkTime(KnownTime)),
                      static_cast<int64_t>(after.write_time.tv_sec));
          }
          if (!shape.glued) KeepForReaders(path);
        } else {
          EXPECT_TRUE(after.bytes == before.bytes) << "result " << result << " changed the bytes";
          // A rewrite begun and then put back moves the write time too, so equal bytes are not
          // enough: the old time must return, down to the nanoseconds.
          EXPECT_EQ(before.write_time.tv_sec, after.write_time.tv_sec);
          EXPECT_EQ(before.write_time.tv_nsec, after.write_time.tv_nsec);
        }
      }
    }
  }
  // Every shape makes at least an open, reads, a write and a close.
  EXPECT_GE(injected, 6 * 4);
  RecordProperty("fault_points", injected);
  CheckKeptWithRealReaders(comments);
}

// A tree of archives of different shapes walked in-process; every call of
// the whole walk fails in turn.
TEST_F(FaultInjection, AWalkGoesOnPastAFailedCall) {
  struct Member {
    const char* relative;
    std::string bytes;
  };
  const std::string comment = "walked past faults";
  std::vector<Member> members = {
      {"top.zip", BuildZip(Entries(0), std::string(200, 'o'))},
      {"a/grow.zip", BuildZip(Entries(0), "")},
      {"a/small.zip", BuildZip({{"s", "t"}}, "x")},
      {"b/c/z64.zip", BuildZip64(Entries(4000), "old64")},
  };
  std::string tree = dir_ / "tree/";
  MakeDirectory(dir_ / "tree");
  MakeDirectory(tree + "a");
  MakeDirectory(tree + "b");
  MakeDirectory(tree + "b/c");
  auto place_tree = [&] {
    for (const Member& member : members) PlaceArchive(tree + member.relative, member.bytes, false);
  };
  // Each walk starts from zero counters and default settings. The stop flag is cleared here
  // because a run never clears it itself.
  auto walk = [&](FaultFiles* files) {
    RunCounters = {};
    AbortRequested = 0;
    RunSettings = {};
    RunSettings.Reprocess = 1;
    SetComment(comment);
    UseFiles(files);
    int aborted = WalkDirectory(tree.c_str());
    UseFiles(nullptr);
    return aborted;
  };

  FaultFiles counting;
  place_tree();
  ASSERT_EQ(0, walk(&counting));
  // All four must be branded in the clean walk, or the counts would describe a shorter one.
  ASSERT_EQ(4, RunCounters.BrandedCount);
  int calls[FaultKindCount];
  for (FaultKind kind : AllKinds) calls[static_cast<int>(kind)] = counting.Calls(kind);

  int injected = 0;
  for (FaultKind kind : AllKinds) {
    int count = calls[static_cast<int>(kind)];
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE(std::string(FaultKindName(kind)) + " call " + std::to_string(n) + " of " +
                   std::to_string(count) + " fails");
      place_tree();
      FaultFiles files;
      files.Arm(kind, n);
      EXPECT_EQ(0, walk(&files));
      ++injected;
      EXPECT_TRUE(files.Fired());
      int branded = 0;
      int untouched = 0;
      for (const Member& member : members) {
        std::string now = ReadFile(tree + member.relative);
        // No member carries the new comment beforehand, so its two images differ and an archive
        // cannot count as both.
        if (now == WithEndComment(member.bytes, comment)) {
          ++branded;
        } else if (now == member.bytes) {
          ++untouched;
        } else {
          ADD_FAILURE() << member.relative << " is neither branded nor as it was";
        }
      }
      EXPECT_EQ(4, branded + untouched);
      EXPECT_LE(untouched, 1) << "one failed call cost more than its own archive";
      EXPECT_EQ(branded, RunCounters.BrandedCount);
      // The counters must agree with the disk: with one archive lost, 3 branded and 1 in either
      // error count, since the failure's result decides which of the two grows.
      EXPECT_EQ(untouched, RunCounters.ProblemCount + RunCounters.OtherErrorCount);
      // Every open, read, write and cut of a branding decides it; a failed
      // mark or close does not undo a rewrite that is done.
      bool decides = kind != FaultKind::Close && kind != FaultKind::Stamp;
      EXPECT_EQ(decides ? 1 : 0, untouched);
    }
  }
  // The tree still stands as the last injected run left it, so the readers see that run's four
  // archives; the earlier ones were compared byte by byte only.
  for (const Member& member : members) KeepForReaders(tree + member.relative);
  RecordProperty("fault_points", injected);
  CheckKeptWithRealReaders({comment});
}

}  // namespace
