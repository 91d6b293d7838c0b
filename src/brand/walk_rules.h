#pragma once

#include <cstdint>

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
};
ListedArchive ListedFacts(const FindRecord& entry);

// Whether an entry of the archive search, in the directory whose prefix is
// prefix_length bytes long, is handed on: a marked archive is passed by
// unless RunSettings.Reprocess, and so is one whose path does not fit
// (it is never touched).
bool TakesArchive(const FindRecord& entry, int prefix_length);

// For an entry of the directory search in the directory whose prefix is
// the first prefix_length bytes of path: puts the subdirectory's prefix
// (its name and PathSeparatorText) there and returns its length, or -1
// when the walk does not enter it: not a directory, a hidden name, or a
// prefix behind which its own searches would not fit.
int EnterAt(char* path, int prefix_length, const FindRecord& entry);

// The per-archive step, as every walk makes it for one archive at path:
// a dry run only looks at the archive (CheckArchiveIn), a run brands it
// (BrandArchiveIn), in work.
BrandResult BrandListedArchive(BrandWork* work, const char* path, const ListedArchive& archive);
// Its lines, in the thread that writes the console: the result line, and
// for a branded archive the counters and the progress line.
void ShowArchiveLines(BrandResult result, const char* path, int64_t size);

// "Scanning" with /V, as the walk enters the directory of prefix.
void ShowEntering(const char* prefix);
// The line of a directory that is there but cannot be listed, wholly or
// from some entry on: once a directory, however many of its searches fail.
void ShowUnreadable(const char* prefix);

struct Listing;
struct ArchiveSlot;
struct ShowStep;
// Fills listing with what a serial walk meets in its directory, in order:
// the archives it hands on, whether the archive search broke off, the
// subdirectories it enters, whether that search broke off. The directory
// stays open in its record; its parent's, when it has one, is the
// directory it is opened in. Nobody else looks at a listing being listed.
void ListDirectory(Listing* listing);
// Composes the path of one archive of listing into path (PathBufferSize
// bytes).
void ArchivePath(const Listing& listing, const ArchiveSlot& slot, char* path);
// One line of the walk, as the shown line reaches it: an archive's lines
// (a journal failure first), "Scanning", or the unreadable line. What it
// reads is no longer written: a listing on the shown line is listed, an
// archive shown is done.
void ShowWalkLine(const ShowStep& line);
