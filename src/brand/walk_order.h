#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "brand/journal.h"
#include "brand/walk_rules.h"
#include "platform/find.h"
#include "report/run_report.h"
#include "state/area_comment.h"
#include "state/brand_result.h"
#include "state/listed_comment.h"

// The order of every walk, on one thread or many, kept by one object that
// knows nothing of threads: which directory to list next, which archives
// to claim next, what the shown line shows next, and where a stop ends the
// lines. The serial walk (brand/walk.cc) drives it on its own thread; the
// thread shell of the parallel walk (brand/parallel_walk.cc) calls it
// under its one lock. A listing's contents are filled by the thread that
// lists it, before FinishListing, and a claimed archive's result by the
// thread that brands it, before FinishArchive.
//
// A directory is listed in pieces of at most ArchivesPerPiece archives,
// its search held open between them: its next piece is listed when the
// shown line or the claims come near the end of what it has listed, and
// the slots of archives whose lines are written are freed, so that what a
// listing holds does not grow with its directory's size.
//
// The order is the serial walk's: a directory's archives before its
// subdirectories, each in listing order, depth-first. Claims go strictly
// in that order; the shown line follows it, showing each archive when it
// is done, "Scanning" as it enters a subdirectory and the unreadable line
// of a directory where its search broke off. After Stop no archive is
// claimed, and the lines end with the last claimed archive's.

// The most archives one listing task lists.
constexpr size_t ArchivesPerPiece = 256;

enum class SlotState : unsigned char { Waiting, Claimed, Done };

// One archive to hand on, as its directory listed it.
struct ArchiveSlot {
  std::string Name;
  ListedArchive Facts;
  // Its path does not fit a path buffer: it is never touched, only its
  // line is shown.
  bool TooLong = false;
  SlotState State = SlotState::Waiting;
  BrandResult Result = Branded;
  const char* RefusedBecause = nullptr;     // why, where the log names it
  std::unique_ptr<JournalFailure> Failure;  // a journal error line to show first
  std::unique_ptr<ListedComment> Listed;    // with --list: what it carries
  std::unique_ptr<ArchiveFacts> Reported;   // with --report: what it tells
};

enum class ListingState : unsigned char { Unlisted, Listing, Listed };

// What one listing task brings, filled by the thread that lists it while
// others look at what the listing holds already, and taken in by
// FinishListing.
struct ListingPiece {
  std::deque<ArchiveSlot> Archives;
  bool UnreadableAfterArchives = false;
  std::vector<std::unique_ptr<struct Listing>> Subdirectories;
  bool UnreadableAfterSubdirectories = false;
  // The archive search stopped at a piece's end: more archives, and then
  // the subdirectories, are to come.
  bool More = false;
};

// One directory of the tree: what a serial walk meets in it, in order.
struct Listing {
  std::string Prefix;
  Listing* Parent = nullptr;
  ListingState State = ListingState::Unlisted;
  // The directory, held open once listed: its archives and subdirectories
  // are opened in it.
  OpenDirectory Held;
  // The archives listed and not yet freed: the first is the listing's
  // archive number ArchivesFreed; never moved once listed.
  std::deque<ArchiveSlot> Archives;
  size_t ArchivesFreed = 0;
  // More archives to come (the archive search is held open in Search),
  // and whether a thread lists the next piece now.
  bool MoreArchives = false;
  bool PieceInHand = false;
  // The lister's own: the archive search while more is to come, and what
  // its task brings.
  std::unique_ptr<FindRecord> Search;
  ListingPiece Coming;
  bool UnreadableAfterArchives = false;
  std::vector<std::unique_ptr<Listing>> Subdirectories;
  bool UnreadableAfterSubdirectories = false;
  size_t ClaimNext = 0;
  // The area its archives belong to (--areas; nullptr: the run's
  // comment), settled by its parent's listing.
  std::shared_ptr<AreaComment> Area;
  // A subdirectory that is never entered or listed keeps its place for
  // its line only: one whose path does not fit a path buffer (its name),
  // or one an exclusion matches (shown with /V).
  enum class Only : unsigned char { No, TooLong, Excluded };
  Only LineOnlyKind = Only::No;
  std::string TooLongName;
  bool LineOnly() const { return LineOnlyKind != Only::No; }

  const char* NameOf(const ArchiveSlot& slot) const { return slot.Name.c_str(); }
  // The archives listed so far, and one of them by its number.
  size_t ArchivesListed() const { return ArchivesFreed + Archives.size(); }
  ArchiveSlot& Slot(size_t number) { return Archives[number - ArchivesFreed]; }
  // Adds to the piece coming an archive of the listing, or a subdirectory
  // with its prefix, or the line of a subdirectory too long to enter or
  // excluded.
  ArchiveSlot& AddArchive(const char* name, const ListedArchive& facts);
  Listing* AddSubdirectory(std::string prefix);
  void AddTooLongSubdirectory(const char* name);
  void AddExcludedSubdirectory(std::string prefix);
  // Back to unlisted: contents gone, directory and search closed.
  void Forget();
  ~Listing();
};

// A run of archives of one directory, claimed together; its slots, found
// by the claim, are reached through Slots only, as the listing's table
// grows and shrinks under the claimer's feet.
struct ClaimedRun {
  Listing* Directory = nullptr;
  size_t First = 0;
  size_t Count = 0;
  std::vector<ArchiveSlot*> Slots;
};

// What the shown line does next.
struct ShowStep {
  enum Kind : unsigned char {
    Archive,      // show Slot's lines (it is done)
    Entering,     // show "Scanning" for Directory, then enter it
    Unreadable,   // show Directory's unreadable line
    LineOnly,     // show the line of Directory, a subdirectory not entered
    WaitListing,  // wait until Directory is listed
    WaitArchive,  // wait until Slot is done
    End,          // the walk's lines are all shown, or a stop ended them
  };
  Kind What = End;
  Listing* Directory = nullptr;
  ArchiveSlot* Slot = nullptr;
};

class WalkOrder {
 public:
  // window: at most so many archives claimed and not yet shown;
  // listings_ahead: at most so many listings taken that the shown line has
  // not reached.
  WalkOrder(const char* root_prefix, int window, int listings_ahead);
  WalkOrder(const WalkOrder&) = delete;
  WalkOrder& operator=(const WalkOrder&) = delete;

  Listing* Root() { return root_.get(); }

  // --- Listings.
  // The listing the shown line waits for when nobody lists it yet, else
  // nullptr.
  Listing* WaitedListing() const;
  // The first unlisted directory in walk order after the claims (a listing
  // in hand hides what lies below it); nullptr when none, or when the
  // bound of listings ahead is reached.
  Listing* ListingAhead();
  int ListingsAhead() const { return listings_ahead_; }
  // The listing the claims are in when fewer than a piece of its archives
  // are left to claim and more are to come, nobody listing them yet; else
  // nullptr. Its next piece costs no descriptor more: its search is open.
  Listing* PieceAhead();
  // A listing task: a directory's first piece, or its next (the listing
  // is Listed already and stays so).
  void StartListing(Listing* listing);
  void FinishListing(Listing* listing);
  // Listings whose archive search is held open besides their directory.
  int OpenSearches() const { return open_searches_; }
  // Directories held open: listings taken and not yet freed or forgotten.
  int HeldDirectories() const { return held_directories_; }
  // Forgets the listing farthest in walk order that nothing refers to (no
  // archive claimed, none of its subdirectories listed, not on the shown
  // line's or the claims' way), to be listed again when its turn comes;
  // false when there is none.
  bool ForgetFarthest();

  // --- Claims.
  // Claims the next archives in walk order, at most most of one directory
  // and as many as the window has room for; Count 0 when none.
  ClaimedRun Claim(size_t most);
  // Whether the next claim holds the archive the shown line waits for.
  bool NextClaimIsShownNext() const;
  // Whether Claim would give archives now: some are listed and not yet
  // claimed where the claims are, the window has room and no stop came.
  bool CanClaim() const;
  void FinishArchive(ArchiveSlot* slot) { slot->State = SlotState::Done; }
  long long Claimed() const { return claimed_; }

  // --- The shown line.
  ShowStep Next();
  // Past the step Next gave (Archive, Entering or Unreadable).
  void Shown();
  long long ShownArchives() const { return shown_; }
  // Listings whose every line is shown, to be freed by the caller (outside
  // its lock, as each closes a directory); then Freed with their number.
  // The caller writes the lines it was given before it takes again: the
  // slots of the archives shown before the last take are freed here.
  std::vector<std::unique_ptr<Listing>> TakeDone();
  void Freed(int count) { held_directories_ -= count; }

  // Claims no more; the lines end with the last claimed archive's.
  void Stop() { stopping_ = true; }
  bool Stopping() const { return stopping_; }

 private:
  enum class Phase : unsigned char { Enter, Archives, Subdirectories, Leave };
  struct Frame {
    Listing* Directory;
    Phase Now;
    size_t Index;
  };
  struct ClaimPlace {
    Listing* Directory;
    size_t NextSubdirectory;
  };
  // Slots of one listing shown, up to (not including) archive number UpTo.
  struct ShownSlots {
    Listing* Directory;
    size_t UpTo;
  };

  bool StoppedHere() const { return stopping_ && shown_ == claimed_; }
  void AdvanceClaims();
  bool OnTheWay(const Listing* listing) const;
  void Unrecord(const Listing* listing);

  std::unique_ptr<Listing> root_;
  const int window_;
  const int listings_ahead_limit_;
  int listings_ahead_ = 0;
  int held_directories_ = 0;
  bool claims_started_ = false;
  std::vector<ClaimPlace> claim_places_;
  std::vector<ClaimPlace> scan_;  // ListingAhead's own
  std::vector<Frame> shown_line_;
  ShowStep last_;
  std::vector<std::unique_ptr<Listing>> done_;
  // Shown since the last take, and shown before it (freed at the next).
  std::vector<ShownSlots> shown_now_;
  std::vector<ShownSlots> shown_before_;
  int open_searches_ = 0;
  long long claimed_ = 0;
  long long shown_ = 0;
  bool stopping_ = false;
};
