#include "brand/walk_rules.h"

#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "brand/archive_step.h"
#include "brand/areas.h"
#include "brand/dry_run.h"
#include "brand/exclusions.h"
#include "brand/journal.h"
#include "brand/walk_order.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "platform/stamps.h"
#include "report/progress.h"
#include "report/results.h"
#include "state/settings.h"

int AppendAt(char* path, int at, const char* text) {
  size_t length = strlen(text);
  if (static_cast<size_t>(at) + length + 1 > static_cast<size_t>(PathBufferSize)) return -1;
  memcpy(path + at, text, length + 1);
  return at + static_cast<int>(length);
}

ListedArchive ListedFacts(const FindRecord& entry) {
  ListedArchive archive;
  archive.Size = entry.Size;
  archive.Date = entry.LastWriteDate;
  archive.Time = entry.LastWriteTime;
  archive.Attributes = static_cast<uint8_t>(entry.Attributes & 0xFF);
  archive.LinkCount = entry.LinkCount;
  return archive;
}

bool TakesArchive(const FindRecord& entry) { return !PassedByAsMarked(entry.LastWriteTime); }

bool ArchiveFits(const FindRecord& entry, int prefix_length) {
  return static_cast<size_t>(prefix_length) + strlen(entry.Name) + 1 <=
         static_cast<size_t>(PathBufferSize);
}

int EnterAt(char* path, int prefix_length, const FindRecord& entry) {
  if ((entry.Attributes & DirectoryAttribute) == 0 || entry.Name[0] == '.') return NotEntered;
  int name_end = AppendAt(path, prefix_length, entry.Name);
  int sub_length = name_end < 0 ? -1 : AppendAt(path, name_end, PathSeparatorText);
  // The subdirectory's own searches must fit behind its prefix too.
  if (sub_length < 0 || static_cast<size_t>(sub_length) + sizeof ArchivePattern >
                            static_cast<size_t>(PathBufferSize)) {
    path[prefix_length] = '\0';
    return TooLongToEnter;
  }
  return sub_length;
}

void ShowEntering(const char* prefix) {
  if (RunSettings.Verbose) ShowScanning(prefix);
}

void ShowUnreadable(const char* prefix) { ReportUnreadableDirectory(prefix); }

namespace {

// Lists the subdirectories of listing's directory into its piece coming,
// on search, whose last search was of that directory: it lists it again on
// the directory it holds open, or opens it anew in parent.
void ListSubdirectories(Listing* listing, char* path, int prefix_length, DirectoryHandle parent,
                        FindRecord* search) {
  ListingPiece& piece = listing->Coming;
  if (prefix_length < 0 || AppendAt(path, prefix_length, EveryNamePattern) < 0) return;
  FindRecord& entry = *search;
  int found = FindFirst(parent, path, DirectorySearchMask, &entry, listing->Parent == nullptr);
  while (found == FindFound) {
    int sub_length = EnterAt(path, prefix_length, entry);
    if (sub_length >= 0 && DirectoryExcluded(path)) {
      listing->AddExcludedSubdirectory(std::string(path, static_cast<size_t>(sub_length)));
    } else if (sub_length >= 0) {
      listing->AddSubdirectory(std::string(path, static_cast<size_t>(sub_length)));
    } else if (sub_length == TooLongToEnter) {
      listing->AddTooLongSubdirectory(entry.Name);
    }
    found = FindNext(&entry);
  }
  // One line for a directory, however many of its searches fail.
  piece.UnreadableAfterSubdirectories = found == FindUnreadable && !piece.UnreadableAfterArchives;
}

}  // namespace

void ListDirectory(Listing* listing) {
  bool start_directory = listing->Parent == nullptr;
  bool first_piece = listing->Search == nullptr;
  ListingPiece& piece = listing->Coming;
  char path[PathBufferSize];
  int prefix_length = AppendAt(path, 0, listing->Prefix.c_str());
  // The directory this one is an entry of, which it is opened in.
  DirectoryHandle parent = start_directory ? NoDirectory : listing->Parent->Held.get();
  FindRecord entry;
  // The search that goes on: this task's own for a first piece, else the
  // one held open since the last piece, its next entry in it.
  FindRecord* search = first_piece ? &entry : listing->Search.get();

  int found = FindFound;
  if (first_piece) {
    found = FindNothing;
    if (prefix_length >= 0 && AppendAt(path, prefix_length, ArchivePattern) >= 0)
      found = FindFirst(parent, path, ArchiveSearchMask, search, start_directory);
  }
  size_t taken = 0;
  // Past a piece's end the rest waits for the next listing task, unless no
  // directory is held open beside the search to open its archives through.
  bool in_pieces = true;
  while (found == FindFound) {
    if (taken == ArchivesPerPiece && in_pieces) {
      if (!first_piece) break;
      // The archives listed so far are opened in the directory that a
      // search of its own keeps, while this one goes on.
      FindRecord held;
      int opened = AppendAt(path, prefix_length, ArchivePattern) >= 0
                       ? FindFirst(parent, path, ArchiveSearchMask, &held, start_directory)
                       : FindNothing;
      if (held.SearchHandle != nullptr && opened != FindUnreadable) {
        listing->Held = KeepDirectory(&held);
        listing->Search = std::make_unique<FindRecord>(entry);
        entry.SearchHandle = nullptr;
        search = listing->Search.get();
        break;
      }
      FindClose(&held);
      in_pieces = false;
    }
    bool excluded = ExclusionsGiven() && AppendAt(path, prefix_length, search->Name) >= 0 &&
                    ArchiveExcluded(path);
    if (!excluded && TakesArchive(*search)) {
      ArchiveSlot& slot = listing->AddArchive(search->Name, ListedFacts(*search));
      slot.TooLong = !ArchiveFits(*search, prefix_length);
      ++taken;
    }
    found = FindNext(search);
  }

  if (found == FindFound && listing->Search != nullptr) {
    piece.More = true;
    return;
  }
  piece.UnreadableAfterArchives = found == FindUnreadable;
  ListSubdirectories(listing, path, prefix_length, parent, search);
  if (first_piece) {
    listing->Held = KeepDirectory(&entry);
  } else {
    FindClose(search);
    listing->Search.reset();
  }
  // Each subdirectory's area, once this directory's own searches are over.
  if (RunSettings.Areas) {
    for (auto& sub : piece.Subdirectories) {
      if (!sub->LineOnly()) sub->Area = AreaOfDirectory(sub->Prefix.c_str(), listing->Area);
    }
  }
}

void ArchivePath(const Listing& listing, const ArchiveSlot& slot, char* path) {
  int prefix_length = AppendAt(path, 0, listing.Prefix.c_str());
  AppendAt(path, prefix_length, listing.NameOf(slot));
}

namespace {

// Whether another name of this archive was branded since its directory
// was listed: it carries the mark now, and is passed by as a walk that
// looks at each name only as it reaches it passes it.
bool MarkedSinceListed(const char* path, const ListedArchive& facts) {
  if (facts.LinkCount < 2 || RunSettings.DryRun) return false;
  FileFacts now;
  if (QueryPath(path, &now) != 0) return false;
  uint16_t date = 0;
  uint16_t time = 0;
  StampFromHostTime(now.WriteSeconds, &date, &time);
  return PassedByAsMarked(time);
}

}  // namespace

void BrandSlot(BrandWork* work, const Listing& listing, ArchiveSlot* slot) {
  if (slot->TooLong) return;
  char path[PathBufferSize];
  ArchivePath(listing, *slot, path);
  // The run would have marked this file under an earlier name.
  if ((RunSettings.DryRun && PredictedUnderAnotherName(work->Predicted, path)) ||
      MarkedSinceListed(path, slot->Facts)) {
    slot->Result = SameComment;
  } else {
    if (RunSettings.List) slot->Listed = std::make_unique<ListedComment>();
    if (RunReportActive()) slot->Reported = std::make_unique<ArchiveFacts>();
    const ListedArchive& facts = slot->Facts;
    slot->Result =
        StepArchive(work, listing.Held.get(), path, facts.Size, facts.Date, facts.Time,
                    facts.Attributes, slot->Listed.get(), slot->Reported.get(), listing.Area.get());
    slot->RefusedBecause = work->RefusedBecause;
  }
}

bool BrandsInJournalBatches() {
  return JournalActive() && !RunSettings.DryRun && !RunSettings.List;
}

namespace {

// The first half of BrandSlot in a journal batch: the archive's entry
// made ahead in entries from a look at it, its tail put in tail_room.
// False where BrandSlot would not touch the archive, or no entry was made.
bool LookAhead(BrandWork* work, JournalAhead* entries, const Listing& listing,
               const ArchiveSlot& slot, unsigned char* tail_room, LookedArchive* looked,
               OwnedArchive* keep) {
  // A file of several names may come twice in a batch, where the look at
  // the second name would no longer hold once the first is rewritten: it
  // goes as outside a batch, looked at as its rewrite reaches it.
  if (slot.TooLong || slot.Facts.LinkCount >= 2) return false;
  const AreaComment* area = listing.Area.get();
  if (area != nullptr && area->Refusal != nullptr) return false;
  char path[PathBufferSize];
  ArchivePath(listing, slot, path);
  bool written = false;
  if (!MarkedSinceListed(path, slot.Facts)) {
    work->Area = area;
    written = JournalArchiveAhead(work, entries, listing.Held.get(), path, slot.Facts.Date,
                                  slot.Facts.Time, slot.Facts.Attributes, tail_room, looked, keep);
    work->Area = nullptr;
  }
  return written;
}

}  // namespace

JournalBatch::JournalBatch(BrandWork* work, JournalFailure* failure)
    : work_(work), failure_(failure), batches_(BrandsInJournalBatches()) {
  work_->KeptFailure = failure;
  if (batches_) {
    tails_.reset(new (std::nothrow) unsigned char[JournalBatchBytes + LongestTailImage]);
    // Without the room, each archive goes as outside a batch.
    if (tails_ == nullptr) batches_ = false;
  }
}

JournalBatch::~JournalBatch() { work_->KeptFailure = nullptr; }

bool JournalBatch::Full() const {
  return in_hand_.size() >= JournalBatchCount || entries_.Bytes() >= JournalBatchBytes ||
         tails_used_ >= JournalBatchBytes;
}

void JournalBatch::Add(const ClaimedRun& run) {
  runs_.push_back(run);
  archives_ += run.Count;
  for (ArchiveSlot* slot : run.Slots) {
    if (!batches_) {
      BrandOne(*run.Directory, slot, nullptr, nullptr);
      continue;
    }
    if (Full()) BrandInHand();
    InHand archive{run.Directory, slot, false, LookedArchive(), OwnedArchive()};
    archive.Ahead = LookAhead(work_, &entries_, *run.Directory, *slot, tails_.get() + tails_used_,
                              &archive.Look, keep_room_ > 0 ? &archive.Kept : nullptr);
    if (archive.Look.LackedResources && kept_ > 0) {
      // Short of the descriptors the batch keeps: it keeps none from here
      // on, and its kept archives are opened again for their rewrite.
      for (InHand& earlier : in_hand_) (void)earlier.Kept.Close();
      kept_ = 0;
      keep_room_ = 0;
      archive.Look = LookedArchive();
      archive.Ahead = LookAhead(work_, &entries_, *run.Directory, *slot, tails_.get() + tails_used_,
                                &archive.Look, nullptr);
    }
    if (archive.Ahead) tails_used_ += static_cast<size_t>(archive.Look.TailLength);
    if (archive.Kept.IsOpen()) {
      ++kept_;
      --keep_room_;
    }
    in_hand_.push_back(std::move(archive));
  }
}

void JournalBatch::Finish() { BrandInHand(); }

std::vector<ClaimedRun> JournalBatch::TakeRuns() {
  archives_ = 0;
  return std::move(runs_);
}

void JournalBatch::BrandInHand() {
  if (in_hand_.empty()) return;
  bool any = false;
  for (const InHand& archive : in_hand_) any = any || archive.Ahead;
  // Where the flush fails, each archive's own step writes its entry again
  // and flushes it, or reports why it cannot.
  bool flushed = any && entries_.Sync() == 0;
  for (InHand& archive : in_hand_) {
    bool checked = archive.Ahead && flushed;
    // Its own step opens it again, which its lock would refuse.
    if (!checked) (void)archive.Kept.Close();
    BrandOne(*archive.Directory, archive.Slot, checked ? &archive.Look : nullptr, &archive.Kept);
    // Not examined: nothing is written through it once its step is over.
    (void)archive.Kept.Close();
  }
  in_hand_.clear();
  tails_used_ = 0;
  kept_ = 0;
  keep_room_ = keep_most_;
}

void JournalBatch::BrandOne(const Listing& directory, ArchiveSlot* slot, const LookedArchive* look,
                            OwnedArchive* kept) {
  work_->Looked = look;
  work_->Kept = kept;
  BrandSlot(work_, directory, slot);
  work_->Looked = nullptr;
  work_->Kept = nullptr;
  if (failure_ != nullptr && failure_->Message != nullptr) {
    slot->Failure = std::make_unique<JournalFailure>(*failure_);
    failure_->Message = nullptr;
  }
}

void ShowWalkLine(const ShowStep& line) {
  switch (line.What) {
    case ShowStep::Archive: {
      const ArchiveSlot& slot = *line.Slot;
      if (slot.TooLong) {
        ReportPathTooLong(line.Directory->Prefix.c_str(), line.Directory->NameOf(slot));
        break;
      }
      char path[PathBufferSize];
      ArchivePath(*line.Directory, slot, path);
      if (slot.Failure != nullptr) ShowJournalFailure(*slot.Failure);
      ShowArchiveStep(slot.Result, path, slot.Facts.Size, slot.Listed.get(), slot.Reported.get(),
                      line.Directory->Area.get(), slot.RefusedBecause);
      break;
    }
    case ShowStep::LineOnly:
      if (line.Directory->LineOnlyKind == Listing::Only::TooLong) {
        ReportPathTooLong(line.Directory->Prefix.c_str(), line.Directory->TooLongName.c_str());
      } else if (RunSettings.Verbose) {
        ShowExcludedDirectory(line.Directory->Prefix.c_str());
      }
      break;
    case ShowStep::Entering:
      ShowEntering(line.Directory->Prefix.c_str());
      ShowAreaStart(line.Directory->Area.get());
      break;
    case ShowStep::Unreadable:
      ShowUnreadable(line.Directory->Prefix.c_str());
      break;
    default:
      break;
  }
}
