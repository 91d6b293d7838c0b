// The walk order on its own, without threads or files: trees listed, claimed
// and finished in many orders, the shown line always the serial walk's,
// and stops that end it with the last claimed archive.

#include "brand/walk_order.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A directory of the tree: archives a0.zip, a1.zip, ..., its searches
// breaking off or not, and its subdirectories.
struct Dir {
  std::string Name;
  int Archives = 0;
  std::vector<Dir> Subs;
  bool UnreadableAfterArchives = false;
  bool UnreadableAfterSubs = false;
};

Dir D(std::string name, int archives, std::vector<Dir> subs = {}) {
  Dir dir;
  dir.Name = std::move(name);
  dir.Archives = archives;
  dir.Subs = std::move(subs);
  return dir;
}

Dir Broken(Dir dir, bool after_archives, bool after_subs) {
  dir.UnreadableAfterArchives = after_archives;
  dir.UnreadableAfterSubs = after_subs;
  return dir;
}

std::string ArchiveName(int i) { return "a" + std::to_string(i) + ".zip"; }

// The lines of the serial walk: "A path", "S prefix" (Scanning), "U
// prefix" (unreadable).
void SerialLines(const Dir& dir, const std::string& prefix, std::vector<std::string>* lines) {
  for (int i = 0; i < dir.Archives; ++i) lines->push_back("A " + prefix + ArchiveName(i));
  if (dir.UnreadableAfterArchives) lines->push_back("U " + prefix);
  for (const Dir& sub : dir.Subs) {
    lines->push_back("S " + prefix + sub.Name + "/");
    SerialLines(sub, prefix + sub.Name + "/", lines);
  }
  if (dir.UnreadableAfterSubs && !dir.UnreadableAfterArchives) lines->push_back("U " + prefix);
}

void IndexTree(const Dir& dir, const std::string& prefix,
               std::map<std::string, const Dir*>* index) {
  (*index)[prefix] = &dir;
  for (const Dir& sub : dir.Subs) IndexTree(sub, prefix + sub.Name + "/", index);
}

// How a run takes its work: listings ahead or only the waited one, claims
// of how many, finishes first in first out or last first, or all at random.
struct Policy {
  const char* Name;
  bool ListAhead;
  size_t ClaimSize;
  bool FinishLastFirst;
  unsigned Seed;  // 0: the fixed order above; else random choices
  int Window;
  int ListingsAhead;
};

// How a directory is listed: whole (Size 0), or in pieces of at most Size
// archives; with EmptyLast, a listing whose archives end at a piece's end
// says more is to come and brings nothing in its last piece (the entries
// left were all passed by).
struct Pieces {
  size_t Size;
  bool EmptyLast;
};

// Drives one WalkOrder over tree as the threads would, one step at a time,
// and gives the lines shown. stop_after: the step at which a stop comes
// (-1: none).
class Driver {
 public:
  Driver(const Dir& tree, const Policy& policy, Pieces pieces = {0, false})
      : policy_(policy),
        pieces_(pieces),
        order_("r/", policy.Window, policy.ListingsAhead),
        random_(policy.Seed) {
    IndexTree(tree, "r/", &index_);
  }

  std::vector<std::string> Run(long stop_after) {
    for (long step = 0; step < 200000; ++step) {
      if (step == stop_after) {
        order_.Stop();
        claimed_at_stop_ = order_.Claimed();
      }
      if (order_.Claimed() - order_.ShownArchives() > policy_.Window) {
        ADD_FAILURE() << policy_.Name << ": more claimed and not shown than the window holds";
        break;
      }
      if (ended_ && listing_.empty() && claimed_.empty()) break;
      Act();
    }
    EXPECT_TRUE(ended_) << policy_.Name << ": the shown line never reached its end";
    EXPECT_EQ(order_.HeldDirectories(), claimed_at_stop_ >= 0 ? order_.HeldDirectories() : 1)
        << "only the start directory is held at the end";
    return lines_;
  }

  long long ClaimedAtStop() const { return claimed_at_stop_; }
  long long Claimed() const { return order_.Claimed(); }
  // The most slots one listing held at once.
  size_t MostSlots() const { return most_slots_; }

 private:
  size_t Pick(size_t count) {
    if (policy_.Seed == 0) return 0;
    return std::uniform_int_distribution<size_t>(0, count - 1)(random_);
  }

  void Act() {
    if (policy_.Seed == 0) {
      // Fixed: show what can be shown, finish what is in hand, then take.
      if (Show()) return;
      if (FinishListing()) return;
      if (FinishArchive()) return;
      if (TakeWork()) return;
      return;
    }
    switch (Pick(6)) {
      case 0:
        Show();
        break;
      case 1:
        FinishListing();
        break;
      case 2:
        FinishArchive();
        break;
      case 3:
        TakeWork();
        break;
      case 4:
        if (Pick(8) == 0) order_.ForgetFarthest();
        break;
      default:
        TakeWork();
        break;
    }
  }

  bool Show() {
    if (ended_) return false;
    ShowStep step = order_.Next();
    // Listings left behind, freed as the shell frees them.
    auto done = order_.TakeDone();
    order_.Freed(static_cast<int>(done.size()));
    switch (step.What) {
      case ShowStep::End:
        ended_ = true;
        return true;
      case ShowStep::WaitListing:
      case ShowStep::WaitArchive:
        return false;
      case ShowStep::Archive:
        EXPECT_EQ(step.Slot->State, SlotState::Done);
        if (step.Directory->Archives.size() > most_slots_)
          most_slots_ = step.Directory->Archives.size();
        lines_.push_back("A " + step.Directory->Prefix + step.Directory->NameOf(*step.Slot));
        break;
      case ShowStep::Entering:
        lines_.push_back("S " + step.Directory->Prefix);
        break;
      case ShowStep::Unreadable:
        lines_.push_back("U " + step.Directory->Prefix);
        break;
      case ShowStep::LineOnly:
        lines_.push_back("L " + step.Directory->Prefix + step.Directory->TooLongName);
        break;
    }
    order_.Shown();
    return true;
  }

  bool TakeWork() {
    Listing* listing = order_.WaitedListing();
    if (listing == nullptr && policy_.ListAhead) listing = order_.PieceAhead();
    if (listing == nullptr && policy_.ListAhead) listing = order_.ListingAhead();
    if (listing != nullptr) {
      EXPECT_FALSE(listing->PieceInHand) << "a listing is listed by one task at a time";
      // A listing forgotten is listed again from its start.
      if (listing->State == ListingState::Unlisted) listed_[listing] = 0;
      order_.StartListing(listing);
      listing_.push_back(listing);
      return true;
    }
    bool can_claim = order_.CanClaim();
    ClaimedRun run = order_.Claim(policy_.ClaimSize);
    EXPECT_EQ(can_claim, run.Count != 0) << policy_.Name << ": CanClaim told otherwise";
    if (run.Count == 0) return false;
    for (size_t i = 0; i < run.Count; ++i) claimed_.push_back(run.Slots[i]);
    return true;
  }

  bool FinishListing() {
    if (listing_.empty()) return false;
    size_t at = policy_.FinishLastFirst ? listing_.size() - 1 : Pick(listing_.size());
    Listing* listing = listing_[at];
    listing_.erase(listing_.begin() + static_cast<long>(at));
    const Dir& dir = *index_.at(listing->Prefix);
    int& listed = listed_[listing];
    int end = dir.Archives;
    if (pieces_.Size > 0 && listed + static_cast<int>(pieces_.Size) < end)
      end = listed + static_cast<int>(pieces_.Size);
    bool empty_last = pieces_.Size > 0 && pieces_.EmptyLast && end == dir.Archives &&
                      end > listed && end - listed == static_cast<int>(pieces_.Size);
    for (int i = listed; i < end; ++i) listing->AddArchive(ArchiveName(i).c_str(), {});
    listed = end;
    if (end < dir.Archives || empty_last) {
      listing->Coming.More = true;
      order_.FinishListing(listing);
      return true;
    }
    listing->Coming.UnreadableAfterArchives = dir.UnreadableAfterArchives;
    for (const Dir& sub : dir.Subs) listing->AddSubdirectory(listing->Prefix + sub.Name + "/");
    listing->Coming.UnreadableAfterSubdirectories =
        dir.UnreadableAfterSubs && !dir.UnreadableAfterArchives;
    order_.FinishListing(listing);
    return true;
  }

  bool FinishArchive() {
    if (claimed_.empty()) return false;
    size_t at = policy_.FinishLastFirst ? claimed_.size() - 1 : Pick(claimed_.size());
    EXPECT_EQ(claimed_[at]->State, SlotState::Claimed);
    order_.FinishArchive(claimed_[at]);
    claimed_.erase(claimed_.begin() + static_cast<long>(at));
    return true;
  }

  Policy policy_;
  Pieces pieces_;
  WalkOrder order_;
  std::mt19937 random_;
  std::map<std::string, const Dir*> index_;
  std::vector<Listing*> listing_;
  std::vector<ArchiveSlot*> claimed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  long long claimed_at_stop_ = -1;
  std::map<Listing*, int> listed_;
  size_t most_slots_ = 0;
};

struct Tree {
  const char* Name;
  Dir Root;
};

std::vector<Tree> Trees() {
  return {
      {"an empty start directory", D("", 0)},
      {"archives only", D("", 5)},
      {"nested", D("", 2, {D("a", 3, {D("aa", 1), D("ab", 0)}), D("b", 0), D("c", 4)})},
      {"a deep chain", D("", 0, {D("1", 1, {D("2", 0, {D("3", 2, {D("4", 0, {D("5", 9)})})})})})},
      {"empty directories between",
       D("", 0, {D("e1", 0), D("e2", 0, {D("e3", 0)}), D("full", 12), D("e4", 0)})},
      {"searches that break off",
       D("", 1,
         {Broken(D("x", 2, {D("xa", 1)}), true, false),
          Broken(D("y", 0, {D("ya", 2)}), false, true), Broken(D("z", 0), true, true)})},
      {"wide", D("", 0, {D("w0", 20), D("w1", 1), D("w2", 30, {D("w2a", 17)}), D("w3", 3)})},
  };
}

std::vector<Policy> Policies() {
  return {
      {"only the waited listing, one at a time, in order", false, 1, false, 0, 4, 4},
      {"listing ahead, claims of eight, last finished first", true, 8, true, 0, 16, 8},
      {"listing ahead, a window of one", true, 8, true, 0, 1, 1},
      {"random, small window", true, 3, false, 1, 2, 2},
      {"random, claims of eight", true, 8, false, 2, 32, 20},
      {"random, claims of one", true, 1, false, 3, 5, 3},
      {"random, another order", true, 5, false, 4, 64, 68},
  };
}

TEST(WalkOrder, ShowsTheSerialLinesWhateverTheOrderOfListingsClaimsAndFinishes) {
  for (const Tree& tree : Trees()) {
    std::vector<std::string> serial;
    SerialLines(tree.Root, "r/", &serial);
    for (const Policy& policy : Policies()) {
      Driver driver(tree.Root, policy);
      EXPECT_EQ(driver.Run(-1), serial) << tree.Name << ", " << policy.Name;
    }
  }
}

// After a stop the lines are those of a serial walk stopped somewhere: a
// start of its lines that holds every archive claimed before the stop and
// no archive more.
TEST(WalkOrder, AStopEndsTheLinesWithTheLastClaimedArchive) {
  for (const Tree& tree : Trees()) {
    std::vector<std::string> serial;
    SerialLines(tree.Root, "r/", &serial);
    for (const Policy& policy : Policies()) {
      for (long stop_after : {0L, 1L, 3L, 7L, 20L, 60L}) {
        Driver driver(tree.Root, policy);
        std::vector<std::string> lines = driver.Run(stop_after);
        std::string where = std::string(tree.Name) + ", " + policy.Name + ", stop at step " +
                            std::to_string(stop_after);
        ASSERT_LE(lines.size(), serial.size()) << where;
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), serial.begin())) << where;
        long long archives = 0;
        for (const std::string& line : lines) archives += line[0] == 'A';
        if (driver.ClaimedAtStop() >= 0) {
          EXPECT_EQ(driver.Claimed(), driver.ClaimedAtStop())
              << where << ": claimed after the stop";
          EXPECT_EQ(archives, driver.ClaimedAtStop()) << where;
        }
      }
    }
  }
}

std::vector<Pieces> PieceSizes() {
  return {{1, false}, {2, true}, {3, false}, {5, true}, {7, false}, {256, false}};
}

// A large directory between others, for pieces that hold far fewer
// archives than it has.
Dir LargeTree() { return D("", 3, {D("a", 1), D("big", 700, {D("in", 2)}), D("b", 300)}); }

TEST(WalkOrder, ListingsInPiecesShowTheSerialLinesWhateverTheOrder) {
  std::vector<Tree> trees = Trees();
  trees.push_back({"a large directory", LargeTree()});
  for (const Tree& tree : trees) {
    std::vector<std::string> serial;
    SerialLines(tree.Root, "r/", &serial);
    for (const Policy& policy : Policies()) {
      for (Pieces pieces : PieceSizes()) {
        Driver driver(tree.Root, policy, pieces);
        EXPECT_EQ(driver.Run(-1), serial)
            << tree.Name << ", " << policy.Name << ", pieces of " << pieces.Size
            << (pieces.EmptyLast ? ", empty last" : "");
      }
    }
  }
}

// A listing holds the archives claimed and not shown, a piece or two not
// yet claimed, and the few shown whose lines are being written: never its
// whole directory.
TEST(WalkOrder, AListingInPiecesHoldsAFewPiecesNotItsWholeDirectory) {
  Dir tree = LargeTree();
  for (const Policy& policy : Policies()) {
    for (Pieces pieces : PieceSizes()) {
      if (pieces.Size >= ArchivesPerPiece) continue;
      Driver driver(tree, policy, pieces);
      driver.Run(-1);
      size_t bound = static_cast<size_t>(policy.Window) + ArchivesPerPiece + pieces.Size + 2;
      EXPECT_LE(driver.MostSlots(), bound) << policy.Name << ", pieces of " << pieces.Size;
    }
  }
}

TEST(WalkOrder, AStopEndsTheLinesOfAListingInPiecesWithTheLastClaimedArchive) {
  Dir tree = LargeTree();
  std::vector<std::string> serial;
  SerialLines(tree, "r/", &serial);
  for (const Policy& policy : Policies()) {
    for (Pieces pieces : PieceSizes()) {
      for (long stop_after : {0L, 2L, 9L, 40L, 300L, 1500L}) {
        Driver driver(tree, policy, pieces);
        std::vector<std::string> lines = driver.Run(stop_after);
        std::string where = std::string(policy.Name) + ", pieces of " +
                            std::to_string(pieces.Size) + ", stop at step " +
                            std::to_string(stop_after);
        ASSERT_LE(lines.size(), serial.size()) << where;
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), serial.begin())) << where;
        long long archives = 0;
        for (const std::string& line : lines) archives += line[0] == 'A';
        if (driver.ClaimedAtStop() >= 0) {
          EXPECT_EQ(driver.Claimed(), driver.ClaimedAtStop()) << where;
          EXPECT_EQ(archives, driver.ClaimedAtStop()) << where;
        }
      }
    }
  }
}

// Listings ahead stay within their bound, and a listing forgotten is
// listed again in its turn; nothing on the way is ever forgotten.
TEST(WalkOrder, ListingsAheadStayWithinTheirBoundAndForgottenOnesComeBack) {
  Dir tree = D("", 1, {D("a", 2, {D("aa", 1)}), D("b", 1), D("c", 1), D("d", 1), D("e", 1)});
  WalkOrder order("r/", 8, 2);
  Listing* root = order.WaitedListing();
  ASSERT_EQ(root, order.Root());
  order.StartListing(root);
  EXPECT_EQ(order.ListingAhead(), nullptr) << "two ahead at most, the start directory is one";
  root->AddArchive("a0.zip", {});
  for (const char* name : {"a", "b", "c", "d", "e"})
    root->AddSubdirectory(std::string("r/") + name + "/");
  order.FinishListing(root);
  EXPECT_FALSE(order.ForgetFarthest()) << "the start directory is on the way";
  Listing* b_ahead = order.ListingAhead();
  ASSERT_NE(b_ahead, nullptr);
  EXPECT_EQ(b_ahead->Prefix, "r/a/");
  order.StartListing(b_ahead);
  EXPECT_EQ(order.ListingAhead(), nullptr);
  b_ahead->AddArchive("a0.zip", {});
  order.FinishListing(b_ahead);
  EXPECT_EQ(order.HeldDirectories(), 2);
  // r/a/ is ahead, unclaimed, with nothing listed below it: forgotten.
  EXPECT_TRUE(order.ForgetFarthest());
  EXPECT_EQ(order.HeldDirectories(), 1);
  EXPECT_EQ(b_ahead->State, ListingState::Unlisted);
  EXPECT_EQ(order.ListingAhead(), b_ahead) << "listed again in its turn";
}

}  // namespace
