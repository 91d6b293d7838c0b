#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_handle.h"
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
// be listed, or an entry of it cannot be looked at. The directory is
// opened in the directory in which it is an entry (its parent's held
// directory, NoDirectory for the start directory). A search stays open
// on its record, also past the end of its listing, until FindClose,
// KeepDirectory or the next FindFirst on the record, which ends it first;
// a new search on the record of the directory it lists lists it again on
// the directory it holds open. Only regular files and directories are
// delivered; links, FIFOs, sockets and devices never are. "*.zip" matches
// names ending in ".zip" in any case. A name starting with '.' is hidden.
// The directory itself is never reached through a link unless
// follow_link is set (for the start directory the user named; it is then
// opened by its path). Size and the stamp are filled for every file of
// the archive search and for the directories of the directory search;
// files that the directory search delivers carry only their name and
// attributes.
int FindFirst(DirectoryHandle in, const char* pattern, uint32_t mask, FindRecord* record,
              bool follow_link = false);
// Fills record with the next entry: FindFound, FindNothing at the end of
// the listing, or FindUnreadable when the listing breaks off.
int FindNext(FindRecord* record);
// Ends the search that record holds, if any. Every search ends here or in
// KeepDirectory.
void FindClose(FindRecord* record);

// The directory that the search record holds lists, while it is open, for
// the opens of its entries; NoDirectory when it holds none (and on
// Windows).
DirectoryHandle DirectoryOf(const FindRecord& record);

// A directory held open after its search, and its one owner, who closes
// it when it goes (moved, never copied); get() is its handle, NoDirectory
// when it holds none.
struct DirectoryCloser {
  void operator()(HeldDirectory* held) const;
};
using OpenDirectory = std::unique_ptr<HeldDirectory, DirectoryCloser>;

// Ends the listing of the search that record holds but keeps its
// directory open, in the owner it returns, for the opens of the entries
// listed (its listing's buffer goes; the record holds no search after).
// An owner of none when the record holds no search, and on Windows, which
// opens by path.
OpenDirectory KeepDirectory(FindRecord* record);
