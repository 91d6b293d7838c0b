#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "brand/journal.h"
#include "brand/zip_comment.h"
#include "platform/find.h"
#include "state/brand_result.h"

// The rules of the walk, the same for one thread or many: which entries
// are archives to hand on, which directories are entered, how a path is
// composed and checked to fit, and the lines an archive, a directory
// entered and a directory that cannot be listed give.

// The searches of one directory, made behind its prefix.
constexpr char ArchivePattern[] = "*.zip";
constexpr char EveryNamePattern[] = "*.*";

// Puts text behind the first at bytes of path (a buffer of PathBufferSize
// bytes); the new length, or -1 (path unchanged past at) when it would not
// fit.
int AppendAt(char* path, int at, const char* text);

// An archive as its directory listed it.
struct ListedArchive {
  int64_t Size = 0;
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint8_t Attributes = 0;
  uint32_t LinkCount = 1;
};
ListedArchive ListedFacts(const FindRecord& entry);

// Whether an entry of the archive search is handed on: a marked archive
// is passed by (PassedByAsMarked).
bool TakesArchive(const FindRecord& entry);
// Whether an archive handed on in the directory whose prefix is
// prefix_length bytes long has a path that fits; one that does not is
// never touched, only its line is shown.
bool ArchiveFits(const FindRecord& entry, int prefix_length);

// For an entry of the directory search in the directory whose prefix is
// the first prefix_length bytes of path: puts the subdirectory's prefix
// (its name and PathSeparatorText) there and returns its length, or
// NotEntered when the walk does not enter it (not a directory, a hidden
// name), or TooLongToEnter when its prefix, or its own searches behind
// it, would not fit (it gets a line).
constexpr int NotEntered = -1;
constexpr int TooLongToEnter = -2;
int EnterAt(char* path, int prefix_length, const FindRecord& entry);

// "Scanning" with /V, as the walk enters the directory of prefix.
void ShowEntering(const char* prefix);
// The line of a directory that is there but cannot be listed, wholly or
// from some entry on: once a directory, however many of its searches fail.
void ShowUnreadable(const char* prefix);

struct Listing;
struct ArchiveSlot;
struct ShowStep;
// Fills the piece coming of listing with what a serial walk meets next in
// its directory, in order: at most ArchivesPerPiece of the archives it
// hands on (More when the archive search goes on, held open in the
// listing's Search); at the end of that search, whether it broke off, the
// subdirectories it enters and whether that search broke off. The
// directory stays open in the listing (Held) from the first piece on; its
// parent's held directory, when it has one, is the one it is opened in. Nobody else
// looks at the piece coming, nor at a listing listed the first time.
void ListDirectory(Listing* listing);
// Composes the path of one archive of listing into path (PathBufferSize
// bytes).
void ArchivePath(const Listing& listing, const ArchiveSlot& slot, char* path);
// The per-archive step, as every walk makes it for one archive of
// listing, opened in the directory the listing holds: StepArchive in work, its result,
// the reason of a refusal and what --list finds kept in the slot. A
// second name of an archive that a serial dry run predicts branded under
// an earlier one is passed by as the run passes it (SameComment); an
// archive too long to name is not touched.
void BrandSlot(BrandWork* work, const Listing& listing, ArchiveSlot* slot);
struct ClaimedRun;
// The archives of a batch of a journalled run: at most so many, whose
// entries together stay within so many bytes, get their entries made
// ahead and flushed to stable storage at once, before the first is
// touched.
constexpr size_t JournalBatchCount = 1024;
constexpr size_t JournalBatchBytes = 1024 * 1024;
// Whether this run's archives are branded in journal batches: a run that
// writes, with a journal.
bool BrandsInJournalBatches();
// The runs of archives a walk thread brands, taken in one after another
// in walk order, and their journal batch: owned by that thread, with its
// work bytes, in which it keeps the journal failures its archives meet
// in failure (nullptr: shown at once), each going to its archive's slot.
// In a journalled run each archive is looked at as its run is taken in,
// its entry made ahead (JournalArchiveAhead); when the batch is full, and
// at Finish, one flush covers the entries, then each archive is branded,
// checked against its look. Up to KeepOpen's count of the batch's
// archives stay open and locked from their look to their rewrite, which
// goes through that open; the rest are opened again for it. An archive
// that got no entry ahead, or all of a batch whose flush failed, is
// branded as outside a batch (closed first where it was kept). In other
// runs each archive is branded as its run is taken in.
struct Listing;
struct ArchiveSlot;
class JournalBatch {
 public:
  JournalBatch(BrandWork* work, JournalFailure* failure);
  ~JournalBatch();
  JournalBatch(const JournalBatch&) = delete;
  JournalBatch& operator=(const JournalBatch&) = delete;

  // How many archives in hand the batch may keep open at once from here
  // on (the descriptors they take are the caller's to count): 0 at first.
  void KeepOpen(size_t most) { keep_most_ = keep_room_ = most; }
  void Add(const ClaimedRun& run);
  // Brands whatever is still in hand.
  void Finish();
  // Whether the batch has no room for more archives.
  bool Full() const;
  // The archives taken in since the last TakeRuns.
  size_t Archives() const { return archives_; }
  // The runs taken in since the last call, all branded after Finish.
  std::vector<ClaimedRun> TakeRuns();

 private:
  // An archive in hand: looked at, its entry made ahead or not, and kept
  // open since the look or not.
  struct InHand {
    const Listing* Directory;
    ArchiveSlot* Slot;
    bool Ahead;
    LookedArchive Look;
    OwnedArchive Kept;
  };
  void BrandInHand();
  void BrandOne(const Listing& directory, ArchiveSlot* slot, const LookedArchive* look,
                OwnedArchive* kept);

  BrandWork* work_;
  JournalFailure* failure_;
  bool batches_;
  JournalAhead entries_;
  std::vector<InHand> in_hand_;
  // Room for the tails of the archives in hand: JournalBatchBytes, and the
  // longest tail besides.
  std::unique_ptr<unsigned char[]> tails_;
  size_t tails_used_ = 0;
  // The archives a batch may keep open, those it keeps and the room left.
  size_t keep_most_ = 0;
  size_t kept_ = 0;
  size_t keep_room_ = 0;
  std::vector<ClaimedRun> runs_;
  size_t archives_ = 0;
};
// One line of the walk, as the shown line reaches it: an archive's lines
// (a journal failure first), "Scanning", or the unreadable line. What it
// reads is no longer written: a listing on the shown line is listed, an
// archive shown is done.
void ShowWalkLine(const ShowStep& line);
