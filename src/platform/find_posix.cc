#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/files.h"
#include "platform/find.h"
#include "platform/held_directory.h"
#include "platform/name_match.h"
#include "platform/stamps.h"

namespace {

// The open search behind a record: its directory (Descriptor, open while
// the search is; Prefix, the pattern up to its last '/') and its listing.
struct Search : HeldDirectory {
  DIR* directory;  // nullptr once KeepDirectory has ended the listing
  uint32_t mask;
  bool match_all;               // "*.*"
  char suffix[NameBufferSize];  // what "*" + suffix asks the name to end in
  int suffix_length;
};

bool NameMatches(const Search& search, const char* name, size_t length) {
  if (search.match_all) return true;
  return EndsWithIgnoringCase(name, length, search.suffix, search.suffix_length);
}

void FillFromStatus(const struct stat& status, FindRecord* record) {
  record->Size = static_cast<int64_t>(status.st_size);
  record->LinkCount = static_cast<uint32_t>(status.st_nlink);
  if ((status.st_mode & S_IWUSR) == 0) record->Attributes |= ReadOnlyAttribute;
  StampFromHostTime(static_cast<int64_t>(status.st_mtime), &record->LastWriteDate,
                    &record->LastWriteTime);
}

// Why a directory could not be opened: gone, not a directory, or a link
// the search does not follow count as nothing there; anything else (no
// permission, no descriptor or memory left, a read error) as a directory
// that is there and cannot be listed.
int OpenFailure(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP ? FindNothing : FindUnreadable;
}

// Reads entries until one is delivered under the search's mask: FindFound,
// FindNothing at the end of the listing, FindUnreadable when a read fails
// or an entry cannot be looked at.
int NextEntry(Search* search, FindRecord* record) {
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(search->directory);
    if (entry == nullptr) return errno == 0 ? FindNothing : FindUnreadable;
    const char* name = entry->d_name;
    size_t length = strlen(name);
    if (length + 1 > sizeof record->Name) continue;
    if (!NameMatches(*search, name, length)) continue;
    bool hidden = name[0] == '.';
    if (hidden && (search->mask & HiddenAttribute) == 0) continue;
    bool want_directories = (search->mask & DirectoryAttribute) != 0;

    unsigned char type = DT_UNKNOWN;
#ifdef DT_DIR
    type = entry->d_type;
#endif
    bool need_status =
        type == DT_UNKNOWN || type == DT_DIR || (type == DT_REG && !want_directories);
    if (!need_status && type != DT_REG) continue;  // links, FIFOs, devices

    record->Size = 0;
    record->Attributes = hidden ? HiddenAttribute : 0;
    record->LastWriteTime = 0;
    record->LastWriteDate = 0;
    record->LinkCount = 1;
    if (need_status) {
      struct stat status;
      if (fstatat(search->Descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        // A directory that may be read but not searched lists its names
        // and refuses every one of them.
        return FindUnreadable;
      }
      if (S_ISDIR(status.st_mode)) {
        if (!want_directories) continue;
        record->Attributes |= DirectoryAttribute;
      } else if (!S_ISREG(status.st_mode)) {
        continue;
      }
      FillFromStatus(status, record);
    }
    memcpy(record->Name, name, length + 1);
    return FindFound;
  }
}

}  // namespace

int DirectoryFor(DirectoryHandle directory, const char* path, const char** name) {
  *name = path;
  if (directory == NoDirectory || strncmp(path, directory->Prefix, directory->PrefixLength) != 0) {
    return AT_FDCWD;
  }
  const char* rest = path + directory->PrefixLength;
  if (*rest == '\0' || strchr(rest, '/') != nullptr) return AT_FDCWD;
  *name = rest;
  return directory->Descriptor;
}

namespace {

// Sets the search to deliver the names that wildcard ("*.*", "*" or "*"
// and a suffix) and mask ask for; false for a wildcard it cannot match.
bool SetWildcard(Search* search, const char* wildcard, uint32_t mask) {
  search->mask = mask;
  search->match_all = strcmp(wildcard, "*.*") == 0 || strcmp(wildcard, "*") == 0;
  search->suffix_length = 0;
  if (search->match_all) return true;
  if (wildcard[0] != '*' || strlen(wildcard + 1) + 1 > sizeof search->suffix) return false;
  strcpy(search->suffix, wildcard + 1);
  search->suffix_length = static_cast<int>(strlen(search->suffix));
  return true;
}

}  // namespace

int FindFirst(DirectoryHandle in, const char* pattern, uint32_t mask, FindRecord* record,
              bool follow_link) {
  const char* slash = strrchr(pattern, '/');
  if (slash == nullptr) {
    FindClose(record);
    return FindNothing;
  }
  size_t directory_length = static_cast<size_t>(slash - pattern);
  const char* wildcard = slash + 1;

  // A new search of the directory that the record's search lists (the
  // directory search after the archive search) lists it again from the
  // start on the descriptor already open.
  Search* open_search = static_cast<Search*>(record->SearchHandle);
  if (open_search != nullptr && open_search->PrefixLength == directory_length + 1 &&
      strncmp(open_search->Prefix, pattern, open_search->PrefixLength) == 0 &&
      SetWildcard(open_search, wildcard, mask)) {
    rewinddir(open_search->directory);
    return NextEntry(open_search, record);
  }
  FindClose(record);

  char directory[PathBufferSize];
  if (directory_length + 1 > sizeof directory) return FindNothing;
  if (directory_length == 0) {
    directory[0] = '/';
    directory[1] = '\0';
  } else {
    memcpy(directory, pattern, directory_length);
    directory[directory_length] = '\0';
  }

  Search* search = new (std::nothrow) Search;
  if (search == nullptr) return FindUnreadable;
  if (!SetWildcard(search, wildcard, mask)) {
    delete search;
    return FindNothing;
  }

  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
  if (!follow_link) flags |= O_NOFOLLOW;
  // A subdirectory opens relative to its parent's open directory, so a
  // parent swapped for a link since it was entered never leads out of the
  // tree.
  const char* name = directory;
  int parent = follow_link ? AT_FDCWD : DirectoryFor(in, directory, &name);
  int descriptor = openat(parent, name, flags);
  if (descriptor < 0) {
    int error = errno;
    delete search;
    return OpenFailure(error);
  }
  search->Descriptor = descriptor;
  search->directory = fdopendir(descriptor);
  if (search->directory == nullptr) {
    close(descriptor);
    delete search;
    return FindUnreadable;  // no memory for the listing
  }
  search->PrefixLength = directory_length + 1;
  memcpy(search->Prefix, pattern, search->PrefixLength);
  search->Prefix[search->PrefixLength] = '\0';
  record->SearchHandle = search;
  return NextEntry(search, record);
}

int FindNext(FindRecord* record) {
  Search* search = static_cast<Search*>(record->SearchHandle);
  if (search == nullptr) return FindNothing;
  return NextEntry(search, record);
}

namespace {

void EndSearch(Search* search) {
  if (search->directory != nullptr) {
    closedir(search->directory);
  } else {
    close(search->Descriptor);
  }
  delete search;
}

}  // namespace

void FindClose(FindRecord* record) {
  Search* search = static_cast<Search*>(record->SearchHandle);
  if (search == nullptr) return;
  EndSearch(search);
  record->SearchHandle = nullptr;
}

DirectoryHandle DirectoryOf(const FindRecord& record) {
  return static_cast<const Search*>(record.SearchHandle);
}

OpenDirectory KeepDirectory(FindRecord* record) {
  Search* search = static_cast<Search*>(record->SearchHandle);
  if (search == nullptr) return nullptr;
  record->SearchHandle = nullptr;
  // The listing's buffer goes; a copy of the descriptor stays. Without
  // one the listing stays as it is.
  int kept = fcntl(search->Descriptor, F_DUPFD_CLOEXEC, 0);
  if (kept >= 0) {
    closedir(search->directory);
    search->directory = nullptr;
    search->Descriptor = kept;
  }
  return OpenDirectory(search);
}

void DirectoryCloser::operator()(HeldDirectory* held) const {
  EndSearch(static_cast<Search*>(held));
}
