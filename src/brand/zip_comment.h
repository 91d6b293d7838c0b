#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_facts.h"
#include "platform/files.h"
#include "state/area_comment.h"
#include "state/brand_result.h"
#include "state/zip_format.h"

// The bytes one archive's branding works in: the searched tail (the block
// buffer), the bytes a rewrite replaces (kept to undo it), and the tail of
// a read-only archive as its journal entry keeps it; and why the last
// archive was refused, where the log names it (nullptr for no reason of
// its own). Each walk's thread brands with its own, which its walk owns.
// BlockBuffer and LookedTail are its own arrays, or with --reach full the
// wide buffers, made on the first search that needs them.
constexpr int UndoBufferSize = EndRecordSize - CommentLengthField + CommentCapacity;
// What a journalled run learns of an archive before its rewrite, from a
// look at it, as its entry keeps it: its facts and its end record with
// the TailLength bytes after it up to the end (Tail).
struct LookedArchive {
  FileFacts Facts;
  int64_t RecordOffset = 0;
  int TailLength = 0;
  const unsigned char* Tail = nullptr;
  // The look's open failed for want of descriptors or memory, or may
  // have: a read-only archive's look does not tell (JournalArchiveAhead).
  bool LackedResources = false;
};
struct PredictedLinks;
struct BrandWork {
  unsigned char OwnBlockBuffer[BlockBufferSize];
  unsigned char UndoBuffer[UndoBufferSize];
  unsigned char OwnLookedTail[BlockBufferSize];
  unsigned char* BlockBuffer = OwnBlockBuffer;
  unsigned char* LookedTail = OwnLookedTail;
  // WideBufferSize bytes of block buffer, then FullReachSpan of looked tail.
  std::unique_ptr<unsigned char[]> Wide;
  const char* RefusedBecause = nullptr;
  // The comment length of the end record the last search found, -1 when
  // it found none (for the report).
  int FoundCommentLength = -1;
  // The area whose comment the archive gets (--areas); nullptr for the
  // run's comment, CommentText.
  const AreaComment* Area = nullptr;
  // The look whose entry is on stable storage already (a batch of a
  // journalled run), for the rewrite to check the archive against;
  // nullptr: the rewrite writes the entry itself.
  const LookedArchive* Looked = nullptr;
  // The archive as the look opened it and kept it open and locked since,
  // for the rewrite checked against Looked to use instead of opening it
  // again (which closes it); nullptr, or none open: the rewrite opens it.
  OwnedArchive* Kept = nullptr;
  // Where a dry run keeps the second names it predicts (brand/dry_run.h),
  // lent by the walk that owns them; nullptr: none kept.
  PredictedLinks* Predicted = nullptr;
  // Where the journal failures of the archives branded in it are kept,
  // on a thread that does not write the console (nullptr: shown at once).
  struct JournalFailure* KeptFailure = nullptr;
};
// The comment an archive branded in work gets.
inline const CommentTextRecord& CommentOf(const BrandWork* work) {
  return work->Area != nullptr ? work->Area->Comment : CommentText;
}

// Why an archive that this user may write is OpenFailed all the same: its
// mark (or with NoTimeStamp its old time) could not be set.
constexpr char TimesRefusedReason[] = "this user may not set its time";

// Brands one archive: replaces the comment of its end record with
// CommentText, cuts the file right after it and marks its last-write time
// with date and MarkTime(time), or with NoTimeStamp puts the last-write
// time back as it was at the open. size, date, time and attributes are the
// entry's values as listed; size is not used here, as the search goes by
// the size measured on the open file.
//
// The tail is read backwards in blocks of RunSettings.Bufstep bytes into
// BlockBuffer, as far as whole blocks fit in the tail image of
// TailRoom - L bytes (L the comment's length); a file no longer than one
// block is read whole, once. With RunSettings.ReachFull the image is the
// last FullReachSpan bytes, all of them searched: the block that reaches
// the image's start reads just the bytes left. An archive that carries
// the comment already, with nothing after it, is SameComment with
// RunSettings.SkipSame or RunSettings.Strip, and is not written. With
// RunSettings.Strip the comment is empty (none is loaded), the last-write
// time is put back as with NoTimeStamp, and the result is Branded.
//
// Which signature is the end record, and when what follows its old
// comment makes the result EndRecordNotFound rather than being cut, is the
// end record rule written at IsEndRecord in zip_comment.cc.
//
// With RunSettings.IgnoreAttrib a read-only archive is made writable for
// the call and read-only again afterwards, whatever the result. With a
// journal, its entry is written from a read-only look at it before the
// attribute is lifted; an archive changed between the look and the rewrite
// is OpenFailed, and one whose entry cannot be written keeps its attribute.
// With work->Looked the entry stands already (JournalArchiveAhead): the
// archive is checked against that look in the same way, read-only or not,
// on the file work->Kept holds open since the look where it holds one.
//
// OpenFailed is an archive that is refused (read-only, locked, no
// permission), also one whose last-write time this user may not set
// (MaySetTimes), checked before anything is written, with RefusedBecause
// TimesRefusedReason; one that cannot be opened because the process has no
// descriptor or memory left is ReadFailed.
//
// Any result but Branded leaves the archive as it was, its bytes, length
// and time. WriteFailed means the rewrite or the cut failed: the bytes it
// reached and the old length are put back and no mark is written, though
// a write that got partway has moved the last-write time.
BrandResult BrandArchive(const char* path, int64_t size, uint16_t date, uint16_t time,
                         uint8_t attributes);
// BrandArchive in work bytes of its own for the call, path opened as it
// is; BrandArchiveIn in the given ones, which no other call uses
// meanwhile, for path, an entry of directory (its listing's), opened there.
BrandResult BrandArchiveIn(BrandWork* work, DirectoryHandle directory, const char* path,
                           int64_t size, uint16_t date, uint16_t time, uint8_t attributes);

// The first half of a journalled rewrite, made for each archive of a
// batch before one flush covers them all: opens the archive as
// BrandArchiveIn does (with RunSettings.IgnoreAttrib a read-only one only
// for reading, its attribute left alone), searches its end record and
// adds its entry to ahead (JournalAhead::Add) from what it finds, which
// *looked keeps, its tail copied to tail_room (room for the longest tail
// the run's reach finds). The archive is closed again, untouched, or,
// where the entry stands and keep is given, kept open and locked in *keep
// for its rewrite (never a read-only one: its look is no open to rewrite
// through). True
// when the entry stands; false when the archive needs no entry or its
// entry could not be written: its step then goes as it does unbatched,
// and meets and reports whatever stood in the way.
class JournalAhead;
bool JournalArchiveAhead(BrandWork* work, JournalAhead* ahead, DirectoryHandle directory,
                         const char* path, uint16_t date, uint16_t time, uint8_t attributes,
                         unsigned char* tail_room, LookedArchive* looked, OwnedArchive* keep);
// The longest tail an entry of this run keeps.
int LongestJournalTail();

// Where the search found an open archive's end record: BlockBuffer index
// Index of the tail image of Tail bytes, which ends at the end of the file.
struct EndRecordPlace {
  int Tail = 0;
  int Index = 0;
};
// BrandArchive's header test and end record search on an open file of
// file_size bytes, for a comment of length bytes: Branded when the record
// was found (work->BlockBuffer then holds the tail image and *place says where),
// else NotZipArchive, ReadFailed or EndRecordNotFound. Reads only.
BrandResult FindEndRecord(BrandWork* work, FileHandle file, int64_t file_size, int length,
                          EndRecordPlace* place);
// Whether the record found there carries the comment CommentText's first
// length bytes already, with nothing after it up to the end of the file:
// a rewrite would change nothing but the time.
bool CarriesRunComment(const BrandWork* work, const EndRecordPlace& place, int length);
// Whether the run passes such an archive by (--skip-same, --strip).
bool PassesBySameComment();
