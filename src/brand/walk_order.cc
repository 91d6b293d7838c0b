/*
 * Keeps two positions in one tree of listings: the shown line, which fixes the order of output,
 * and the claims, which run ahead of it in the same order. A caller asks Next for a step, lists,
 * brands or writes as it says, and confirms a written line with Shown. A listing is built up in
 * Coming between StartListing and FinishListing, which merges it and moves the claims on. The
 * difference between claimed_ and shown_ is held within the window, and TakeDone hands back
 * directories that are finished with. No lock is taken here, so threads that share a WalkOrder
 * must serialize their calls.
 */
#include "brand/walk_order.h"

#include <string.h>

#include <algorithm>
#include <utility>

// The slot goes into Coming, so neither the claims nor the shown line sees it before
// FinishListing. The reference is good at most until then, as the slot is moved out.
ArchiveSlot& Listing::AddArchive(const char* name, const ListedArchive& facts) {
  ArchiveSlot& slot = Coming.Archives.emplace_back();
  slot.Name = name;
  slot.Facts = facts;
  return slot;
}

// The listing stays at its heap address when its owner moves from Coming to Subdirectories, so the
// returned pointer and the children's Parent stay valid.
Listing* Listing::AddSubdirectory(std::string prefix) {
  auto sub = std::make_unique<Listing>();
  sub->Prefix = std::move(prefix);
  sub->Parent = this;
  Coming.Subdirectories.push_back(std::move(sub));
  return Coming.Subdirectories.back().get();
}

void Listing::AddExcludedSubdirectory(std::string prefix) {
  AddSubdirectory(std::move(prefix))->LineOnlyKind = Only::Excluded;
}

// Prefix is that of the containing directory here, with the name kept beside it rather than joined
// on.
void Listing::AddTooLongSubdirectory(const char* name) {
  auto sub = std::make_unique<Listing>();
  sub->Prefix = Prefix;
  sub->Parent = this;
  sub->TooLongName = name;
  sub->LineOnlyKind = Only::TooLong;
  Coming.Subdirectories.push_back(std::move(sub));
}

// Back to Unlisted, so that the directory is listed again from its start when its turn comes;
// Prefix, Parent and LineOnlyKind stay. Search is left null, so the destructor does not close it a
// second time.
void Listing::Forget() {
  if (Search != nullptr) FindClose(Search.get());
  Search.reset();
  Held.reset();
  State = ListingState::Unlisted;
  Archives.clear();
  ArchivesFreed = 0;
  MoreArchives = false;
  PieceInHand = false;
  Coming = ListingPiece();
  Subdirectories.clear();
  UnreadableAfterArchives = false;
  UnreadableAfterSubdirectories = false;
  ClaimNext = 0;
}

Listing::~Listing() {
  if (Search != nullptr) FindClose(Search.get());
}

WalkOrder::WalkOrder(const char* root_prefix, int window, int listings_ahead)
    : root_(std::make_unique<Listing>()), window_(window), listings_ahead_limit_(listings_ahead) {
  root_->Prefix = root_prefix;
  shown_line_.push_back({root_.get(), Phase::Enter, 0});
}

// Finds what the shown line waits for without moving it, unlike Next. Null also when that listing
// or piece is already in someone's hands, so it is not started twice.
Listing* WalkOrder::WaitedListing() const {
  if (shown_line_.empty()) return nullptr;
  const Frame& top = shown_line_.back();
  Listing* listing = top.Directory;
  if (top.Now == Phase::Enter) return listing->State == ListingState::Unlisted ? listing : nullptr;
  // Its next piece.
  if (top.Now == Phase::Archives && top.Index >= listing->ArchivesListed() &&
      listing->MoreArchives && !listing->PieceInHand)
    return listing;
  return nullptr;
}

// Searches depth-first from the claims, so the result is the nearest unlisted directory in walk
// order. The look is bounded too: with a limit of 16 listings, at most 64 subdirectories are
// examined in one call.
Listing* WalkOrder::ListingAhead() {
  if (listings_ahead_ >= listings_ahead_limit_) return nullptr;
  if (!claims_started_) return root_->State == ListingState::Unlisted ? root_.get() : nullptr;
  // A copy, because the search advances NextSubdirectory and the claims themselves must not move.
  scan_.assign(claim_places_.begin(), claim_places_.end());
  int looked = 0;
  while (!scan_.empty() && looked < listings_ahead_limit_ * 4) {
    ClaimPlace& place = scan_.back();
    if (place.NextSubdirectory >= place.Directory->Subdirectories.size()) {
      scan_.pop_back();
      continue;
    }
    Listing* sub = place.Directory->Subdirectories[place.NextSubdirectory++].get();
    ++looked;
    if (sub->LineOnly()) continue;
    if (sub->State == ListingState::Unlisted) return sub;
    // A directory still being listed has no children to search yet, so the search passes to its
    // next sibling.
    if (sub->State == ListingState::Listed) scan_.push_back({sub, 0});
  }
  return nullptr;
}

// Asks for a further piece only once fewer than ArchivesPerPiece unclaimed archives remain, which
// keeps a huge directory from being read far ahead of its claims.
Listing* WalkOrder::PieceAhead() {
  if (stopping_ || claim_places_.empty()) return nullptr;
  Listing* listing = claim_places_.back().Directory;
  if (!listing->MoreArchives || listing->PieceInHand) return nullptr;
  if (listing->ArchivesListed() - listing->ClaimNext >= ArchivesPerPiece) return nullptr;
  return listing;
}

void WalkOrder::StartListing(Listing* listing) {
  // A further piece: the state stays Listed so that the archives already there can be claimed and
  // shown meanwhile, and the directory is not counted twice.
  if (listing->State == ListingState::Listed) {
    listing->PieceInHand = true;
    return;
  }
  listing->State = ListingState::Listing;
  ++listings_ahead_;
  ++held_directories_;
}

void WalkOrder::FinishListing(Listing* listing) {
  bool had_more = listing->MoreArchives;
  ListingPiece& piece = listing->Coming;
  // Claim hands out pointers to slots, so appending here must not move the slots already in
  // Archives.
  for (ArchiveSlot& slot : piece.Archives) listing->Archives.push_back(std::move(slot));
  piece.Archives.clear();
  listing->UnreadableAfterArchives = piece.UnreadableAfterArchives;
  for (auto& sub : piece.Subdirectories) listing->Subdirectories.push_back(std::move(sub));
  piece.Subdirectories.clear();
  listing->UnreadableAfterSubdirectories = piece.UnreadableAfterSubdirectories;
  listing->MoreArchives = piece.More;
  piece = ListingPiece();
  // Counts changes only: a first piece with more to come adds one, a middle piece nothing, and the
  // last piece takes it off again.
  if (had_more != listing->MoreArchives) open_searches_ += listing->MoreArchives ? 1 : -1;
  listing->PieceInHand = false;
  listing->State = ListingState::Listed;
  AdvanceClaims();
}

// Both lines keep raw pointers and indexes into these directories, so forgetting one would leave
// them pointing at nothing.
bool WalkOrder::OnTheWay(const Listing* listing) const {
  for (const Frame& frame : shown_line_) {
    if (frame.Directory == listing) return true;
  }
  for (const ClaimPlace& place : claim_places_) {
    if (place.Directory == listing) return true;
  }
  return false;
}

// Visits listed directories in walk order and keeps the last leaf that nothing refers to. With A
// and B listed under the root and C listed under B, C goes first; B becomes a leaf for the next
// call. Taking only leaves means that no listed or half-listed child is destroyed with its parent.
bool WalkOrder::ForgetFarthest() {
  Listing* farthest = nullptr;
  std::vector<Listing*> stack = {root_.get()};
  while (!stack.empty()) {
    Listing* listing = stack.back();
    stack.pop_back();
    bool leaf = true;
    // Pushed last to first, so that they are taken in walk order.
    for (size_t i = listing->Subdirectories.size(); i-- > 0;) {
      Listing* sub = listing->Subdirectories[i].get();
      // Null is a directory that Next has already moved to done_.
      if (sub == nullptr || sub->State == ListingState::Unlisted) continue;
      leaf = false;
      if (sub->State == ListingState::Listed) stack.push_back(sub);
    }
    if (leaf && listing->ClaimNext == 0 && !listing->PieceInHand && !OnTheWay(listing))
      farthest = listing;
  }
  if (farthest == nullptr) return false;
  if (farthest->MoreArchives) --open_searches_;
  farthest->Forget();
  --listings_ahead_;
  --held_directories_;
  return true;
}

// Takes from one directory only, so a run may be shorter than asked. With a window of 16, 20
// claimed and 10 shown, room is 6: of 9 archives left and most 8, 6 are claimed. A Count of 0
// means nothing can be claimed now.
ClaimedRun WalkOrder::Claim(size_t most) {
  ClaimedRun run;
  if (stopping_ || claim_places_.empty()) return run;
  long long room = window_ - (claimed_ - shown_);
  if (room <= 0) return run;
  Listing* listing = claim_places_.back().Directory;
  size_t left = listing->ArchivesListed() - listing->ClaimNext;
  size_t count = left < most ? left : most;
  if (count > static_cast<size_t>(room)) count = static_cast<size_t>(room);
  if (count == 0) return run;
  run.Directory = listing;
  run.First = listing->ClaimNext;
  run.Count = count;
  run.Slots.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    ArchiveSlot* slot = &listing->Slot(run.First + i);
    slot->State = SlotState::Claimed;
    run.Slots.push_back(slot);
  }
  listing->ClaimNext += count;
  claimed_ += static_cast<long long>(count);
  AdvanceClaims();
  return run;
}

// With no claim outstanding, the next archive claimed is the one the shown line comes to next.
bool WalkOrder::NextClaimIsShownNext() const { return claimed_ == shown_; }

bool WalkOrder::CanClaim() const {
  if (stopping_ || claim_places_.empty() || claimed_ - shown_ >= window_) return false;
  const Listing* listing = claim_places_.back().Directory;
  return listing->ClaimNext < listing->ArchivesListed();
}

// Moves the claims on to the next archive in walk order, or to the
// unlisted directory that comes first; so the claims never rest in a
// directory whose archives are all claimed.
void WalkOrder::AdvanceClaims() {
  if (!claims_started_) {
    if (root_->State != ListingState::Listed) return;
    claims_started_ = true;
    claim_places_.push_back({root_.get(), 0});
  }
  while (!claim_places_.empty()) {
    Listing* listing = claim_places_.back().Directory;
    // Subdirectories follow all of a directory's archives, so the claims also wait here for pieces
    // still to come.
    if (listing->ClaimNext < listing->ArchivesListed() || listing->MoreArchives) return;
    size_t next = claim_places_.back().NextSubdirectory;
    if (next < listing->Subdirectories.size()) {
      Listing* sub = listing->Subdirectories[next].get();
      if (sub->LineOnly()) {
        claim_places_.back().NextSubdirectory = next + 1;
        continue;
      }
      // NextSubdirectory is left on this directory: ListingAhead then finds it first, and
      // FinishListing resumes from it.
      if (sub->State != ListingState::Listed) return;
      claim_places_.back().NextSubdirectory = next + 1;
      claim_places_.push_back({sub, 0});
      continue;
    }
    claim_places_.pop_back();
  }
}

// Moves through phases that need no line until it reaches a step for the caller. Waits, archives
// and subdirectories are given again until the caller has dealt with them.
ShowStep WalkOrder::Next() {
  for (;;) {
    if (shown_line_.empty()) return last_ = {ShowStep::End};
    Frame& top = shown_line_.back();
    Listing* listing = top.Directory;
    switch (top.Now) {
      case Phase::Enter:
        if (listing->State != ListingState::Listed) {
          if (StoppedHere()) return last_ = {ShowStep::End};
          return last_ = {ShowStep::WaitListing, listing};
        }
        // StartListing counted it as ahead; now the shown line is in it, which makes room for
        // another. It still counts among held_directories_.
        --listings_ahead_;
        top.Now = Phase::Archives;
        top.Index = 0;
        AdvanceClaims();
        continue;
      case Phase::Archives:
        if (top.Index < listing->ArchivesListed()) {
          ArchiveSlot* slot = &listing->Slot(top.Index);
          // Tested before the stop, so an archive already finished still gets its line.
          if (slot->State == SlotState::Done) return last_ = {ShowStep::Archive, listing, slot};
          if (StoppedHere()) return last_ = {ShowStep::End};
          return last_ = {ShowStep::WaitArchive, listing, slot};
        }
        if (StoppedHere()) return last_ = {ShowStep::End};
        if (listing->MoreArchives) return last_ = {ShowStep::WaitListing, listing};
        // The phase moves on before the unreadable line is returned, as Shown does nothing for it;
        // that step is therefore given just once.
        top.Now = Phase::Subdirectories;
        top.Index = 0;
        if (listing->UnreadableAfterArchives) return last_ = {ShowStep::Unreadable, listing};
        continue;
      case Phase::Subdirectories:
        if (StoppedHere()) return last_ = {ShowStep::End};
        if (top.Index < listing->Subdirectories.size()) {
          Listing* sub = listing->Subdirectories[top.Index].get();
          return last_ = {sub->LineOnly() ? ShowStep::LineOnly : ShowStep::Entering, sub};
        }
        top.Now = Phase::Leave;
        if (listing->UnreadableAfterSubdirectories) return last_ = {ShowStep::Unreadable, listing};
        continue;
      case Phase::Leave:
        shown_line_.pop_back();
        if (!shown_line_.empty()) {
          // Everything below it is shown and claimed: nothing refers to it.
          Frame& parent = shown_line_.back();
          // The records of shown slots point at this listing, and TakeDone would follow them after
          // the caller had freed it. Index still names it because Shown does not raise it on
          // Entering. The root has no parent frame and stays in root_.
          Unrecord(parent.Directory->Subdirectories[parent.Index].get());
          done_.push_back(std::move(parent.Directory->Subdirectories[parent.Index]));
          ++parent.Index;
        }
        continue;
    }
  }
}

// To be called once the line of the last step is written. Resetting last_ makes a second call
// harmless to the position.
void WalkOrder::Shown() {
  switch (last_.What) {
    case ShowStep::Archive: {
      Frame& top = shown_line_.back();
      ++top.Index;
      ++shown_;
      // Archives shown in a row share one record: slots 0, 1 and 2 leave a single UpTo of 3.
      if (!shown_now_.empty() && shown_now_.back().Directory == top.Directory) {
        shown_now_.back().UpTo = top.Index;
      } else {
        shown_now_.push_back({top.Directory, top.Index});
      }
      break;
    }
    case ShowStep::Entering:
      shown_line_.push_back({last_.Directory, Phase::Enter, 0});
      break;
    case ShowStep::LineOnly:
      ++shown_line_.back().Index;
      break;
    default:
      break;
  }
  last_ = {ShowStep::End};
}

// A listing done is freed whole: nothing of it is freed slot by slot.
void WalkOrder::Unrecord(const Listing* listing) {
  auto of_listing = [listing](const ShownSlots& shown) { return shown.Directory == listing; };
  shown_now_.erase(std::remove_if(shown_now_.begin(), shown_now_.end(), of_listing),
                   shown_now_.end());
  shown_before_.erase(std::remove_if(shown_before_.begin(), shown_before_.end(), of_listing),
                      shown_before_.end());
}

// Slots are freed one take late: those shown since the last take are only set aside now, as their
// lines may still be unwritten. UpTo counts from the directory's first archive, so with UpTo 3 and
// one already freed, two are dropped. The caller owns the returned listings.
std::vector<std::unique_ptr<Listing>> WalkOrder::TakeDone() {
  // The lines of the archives shown before the last take are written.
  for (const ShownSlots& shown : shown_before_) {
    Listing* listing = shown.Directory;
    while (listing->ArchivesFreed < shown.UpTo && !listing->Archives.empty()) {
      listing->Archives.pop_front();
      ++listing->ArchivesFreed;
    }
  }
  shown_before_.swap(shown_now_);
  shown_now_.clear();
  std::vector<std::unique_ptr<Listing>> done;
  done.swap(done_);
  return done;
}
