#include "brand/walk_order.h"

#include <string.h>

#include <utility>

ArchiveSlot& Listing::AddArchive(const char* name, const ListedArchive& facts) {
  ArchiveSlot& slot = Archives.emplace_back();
  slot.NameAt = Names.size();
  slot.Facts = facts;
  Names.append(name, strlen(name) + 1);
  return slot;
}

Listing* Listing::AddSubdirectory(std::string prefix) {
  auto sub = std::make_unique<Listing>();
  sub->Prefix = std::move(prefix);
  sub->Parent = this;
  Subdirectories.push_back(std::move(sub));
  return Subdirectories.back().get();
}

void Listing::AddExcludedSubdirectory(std::string prefix) {
  AddSubdirectory(std::move(prefix))->LineOnlyKind = Only::Excluded;
}

void Listing::AddTooLongSubdirectory(const char* name) {
  auto sub = std::make_unique<Listing>();
  sub->Prefix = Prefix;
  sub->Parent = this;
  sub->TooLongName = name;
  sub->LineOnlyKind = Only::TooLong;
  Subdirectories.push_back(std::move(sub));
}

void Listing::Forget() {
  FindClose(&Record);
  State = ListingState::Unlisted;
  Names.clear();
  Archives.clear();
  Subdirectories.clear();
  UnreadableAfterArchives = false;
  UnreadableAfterSubdirectories = false;
  ClaimNext = 0;
}

WalkOrder::WalkOrder(const char* root_prefix, int window, int listings_ahead)
    : root_(std::make_unique<Listing>()), window_(window), listings_ahead_limit_(listings_ahead) {
  root_->Prefix = root_prefix;
  shown_line_.push_back({root_.get(), Phase::Enter, 0});
}

Listing* WalkOrder::WaitedListing() const {
  if (shown_line_.empty()) return nullptr;
  const Frame& top = shown_line_.back();
  if (top.Now != Phase::Enter || top.Directory->State != ListingState::Unlisted) return nullptr;
  return top.Directory;
}

Listing* WalkOrder::ListingAhead() {
  if (listings_ahead_ >= listings_ahead_limit_) return nullptr;
  if (!claims_started_) return root_->State == ListingState::Unlisted ? root_.get() : nullptr;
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
    if (sub->State == ListingState::Listed) scan_.push_back({sub, 0});
  }
  return nullptr;
}

void WalkOrder::StartListing(Listing* listing) {
  listing->State = ListingState::Listing;
  ++listings_ahead_;
  ++held_directories_;
}

void WalkOrder::FinishListing(Listing* listing) {
  listing->State = ListingState::Listed;
  AdvanceClaims();
}

bool WalkOrder::OnTheWay(const Listing* listing) const {
  for (const Frame& frame : shown_line_) {
    if (frame.Directory == listing) return true;
  }
  for (const ClaimPlace& place : claim_places_) {
    if (place.Directory == listing) return true;
  }
  return false;
}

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
      if (sub == nullptr || sub->State == ListingState::Unlisted) continue;
      leaf = false;
      if (sub->State == ListingState::Listed) stack.push_back(sub);
    }
    if (leaf && listing->ClaimNext == 0 && !OnTheWay(listing)) farthest = listing;
  }
  if (farthest == nullptr) return false;
  farthest->Forget();
  --listings_ahead_;
  --held_directories_;
  return true;
}

ClaimedRun WalkOrder::Claim(size_t most) {
  ClaimedRun run;
  if (stopping_ || claim_places_.empty()) return run;
  long long room = window_ - (claimed_ - shown_);
  if (room <= 0) return run;
  Listing* listing = claim_places_.back().Directory;
  size_t left = listing->Archives.size() - listing->ClaimNext;
  size_t count = left < most ? left : most;
  if (count > static_cast<size_t>(room)) count = static_cast<size_t>(room);
  if (count == 0) return run;
  run.Directory = listing;
  run.First = listing->ClaimNext;
  run.Count = count;
  for (size_t i = 0; i < count; ++i) listing->Archives[run.First + i].State = SlotState::Claimed;
  listing->ClaimNext += count;
  claimed_ += static_cast<long long>(count);
  AdvanceClaims();
  return run;
}

bool WalkOrder::NextClaimIsShownNext() const { return claimed_ == shown_; }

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
    if (listing->ClaimNext < listing->Archives.size()) return;
    size_t next = claim_places_.back().NextSubdirectory;
    if (next < listing->Subdirectories.size()) {
      Listing* sub = listing->Subdirectories[next].get();
      if (sub->LineOnly()) {
        claim_places_.back().NextSubdirectory = next + 1;
        continue;
      }
      if (sub->State != ListingState::Listed) return;
      claim_places_.back().NextSubdirectory = next + 1;
      claim_places_.push_back({sub, 0});
      continue;
    }
    claim_places_.pop_back();
  }
}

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
        --listings_ahead_;
        top.Now = Phase::Archives;
        top.Index = 0;
        AdvanceClaims();
        continue;
      case Phase::Archives:
        if (top.Index < listing->Archives.size()) {
          ArchiveSlot* slot = &listing->Archives[top.Index];
          if (slot->State == SlotState::Done) return last_ = {ShowStep::Archive, listing, slot};
          if (StoppedHere()) return last_ = {ShowStep::End};
          return last_ = {ShowStep::WaitArchive, listing, slot};
        }
        if (StoppedHere()) return last_ = {ShowStep::End};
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
          done_.push_back(std::move(parent.Directory->Subdirectories[parent.Index]));
          ++parent.Index;
        }
        continue;
    }
  }
}

void WalkOrder::Shown() {
  switch (last_.What) {
    case ShowStep::Archive:
      ++shown_line_.back().Index;
      ++shown_;
      break;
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

std::vector<std::unique_ptr<Listing>> WalkOrder::TakeDone() {
  std::vector<std::unique_ptr<Listing>> done;
  done.swap(done_);
  return done;
}
