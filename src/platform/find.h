#pragma once

#include <cstdint>

#include "platform/limits.h"

// One directory entry as the search delivers it.
struct FindRecord {
  void* SearchHandle = nullptr;  // the open search a FindNext continues
  int64_t Size = 0;
  uint32_t Attributes = 0;
  uint16_t LastWriteTime = 0;
  uint16_t LastWriteDate = 0;
  // The names the file has; 1 where the host's listing does not tell.
  uint32_t LinkCount = 1;
  char Name[NameBufferSize] = {};
};

// May-have masks: an entry is delivered only when each of its hidden,
// system and directory bits is in the mask.
constexpr uint32_t ArchiveSearchMask = 0x27;
constexpr uint32_t DirectorySearchMask = 0x10;

// What FindFirst and FindNext return: an entry delivered; nothing (more)
// to deliver, or no such directory; or a directory that exists but cannot
// be listed (no read or search permission, no descriptor or memory left,
// a read error), which the caller tells the user about.
constexpr int FindFound = 0;
constexpr int FindNothing = -1;
constexpr int FindUnreadable = -2;

// Starts a search for pattern (a directory prefix ending in '/', then
// "*.zip" or "*.*") and fills record with the first entry: FindFound;
// FindNothing when nothing matches or the directory is not there (also a
// link that is not followed); FindUnreadable when it is there but cannot
// be listed, or an entry of it cannot be looked at. A search stays open
// on its record, also past the end of its listing, until FindClose or the
// next FindFirst on the record, which ends it first (a new search of the
// same directory lists it again on the open descriptor). Only regular files and directories are
// delivered; links, FIFOs, sockets and devices never are. "*.zip" matches
// names ending in ".zip" in any case. A name starting with '.' is hidden.
// The directory itself is never reached through a link unless
// follow_link is set (for the start directory the user named). Size and
// the stamp are filled for every file of the archive search and for the
// directories of the directory search; files that the directory search
// delivers carry only their name and attributes.
int FindFirst(const char* pattern, uint32_t mask, FindRecord* record, bool follow_link = false);
// Fills record with the next entry: FindFound, FindNothing at the end of
// the listing, or FindUnreadable when the listing breaks off.
int FindNext(FindRecord* record);
// Ends the search that record holds, if any. Every search ends here.
void FindClose(FindRecord* record);

// For a walk on several threads, where each thread's paths are anchored at
// the searches it started itself. FindSettle ends the listing of a search
// but keeps its directory, so that the entries of that directory are still
// opened through it (and FindNext delivers nothing more) until FindClose;
// the search is then no thread's anchor. AnchorAt makes the search that
// record holds (a settled one, nullptr for none) the calling thread's
// anchor: its paths into that directory, and FindFirst of a directory in
// it, go through the directory it holds.
void FindSettle(FindRecord* record);
void AnchorAt(const FindRecord* record);
