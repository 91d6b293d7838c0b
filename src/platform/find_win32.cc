#include <string.h>
#include <wchar.h>

#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/find.h"
#include "platform/name_match.h"
#include "platform/stamps.h"
#include "platform/windows_host.h"

namespace {

// The system's own listing, and the one in use.
struct SystemListing : DirectoryListing {
  HANDLE First(const wchar_t* pattern, WIN32_FIND_DATAW* data) override {
    return FindFirstFileExW(pattern, FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
  }
  BOOL Next(HANDLE search, WIN32_FIND_DATAW* data) override { return FindNextFileW(search, data); }
  BOOL Close(HANDLE search) override { return ::FindClose(search); }
};
SystemListing TheSystemListing;
// Set once by a test, before any search runs; read by every thread.
DirectoryListing* CurrentListing = &TheSystemListing;

// The open search behind a record.
struct Search {
  HANDLE handle;
  WIN32_FIND_DATAW data;
  bool pending;  // data holds an entry not delivered yet
  uint32_t mask;
  bool match_all;               // "*.*" or "*"
  char suffix[NameBufferSize];  // what "*" + suffix asks the name to end in
  int suffix_length;
};

// The system matches a pattern against the short 8.3 alias as well (so
// "*.zip" would deliver "data.zipx" by its alias DATA~1.ZIP): the search
// lists every name and the long name's own suffix decides.
bool NameMatches(const Search& search, const char* name, size_t length) {
  if (search.match_all) return true;
  return EndsWithIgnoringCase(name, length, search.suffix, search.suffix_length);
}

bool SetWildcard(Search* search, const char* wildcard, uint32_t mask) {
  search->mask = mask;
  search->match_all = strcmp(wildcard, "*.*") == 0 || strcmp(wildcard, "*") == 0;
  search->suffix_length = 0;
  if (search->match_all) return true;
  if (wildcard[0] != '*' || strlen(wildcard + 1) + 1 > sizeof search->suffix) return false;
  if (strpbrk(wildcard + 1, "*?") != nullptr) return false;
  strcpy(search->suffix, wildcard + 1);
  search->suffix_length = static_cast<int>(strlen(search->suffix));
  return true;
}

bool IsDotName(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// What a failed search call means: nothing there (no such directory, or
// nothing left to list), or a directory that is there and cannot be read
// (access denied, a sharing violation, no memory or handles left, a read
// error).
int SearchFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      return FindNothing;
    default:
      return FindUnreadable;
  }
}

// Takes entries until one is delivered under the search's mask:
// FindFound, FindNothing at the end of the listing, FindUnreadable when
// the listing breaks off.
int NextEntry(Search* search, FindRecord* record) {
  for (;;) {
    if (!search->pending) {
      if (!CurrentListing->Next(search->handle, &search->data)) {
        return SearchFailure(GetLastError());
      }
    }
    search->pending = false;
    const WIN32_FIND_DATAW& data = search->data;
    DWORD attributes = data.dwFileAttributes;
    // "." and ".." are listed by the system; links, junctions and mount
    // points are never delivered, so never entered nor opened.
    if (IsDotName(data.cFileName)) continue;
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) continue;
    uint32_t may_have = search->mask;
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 && (may_have & HiddenAttribute) == 0) continue;
    if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0 && (may_have & SystemAttribute) == 0) continue;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (may_have & DirectoryAttribute) == 0) {
      continue;
    }
    char name[NameBufferSize];
    int length = Utf8FromWide(data.cFileName, -1, name, sizeof name);
    if (length < 0) continue;
    if (!NameMatches(*search, name, static_cast<size_t>(length))) continue;

    record->Attributes = attributes & (ReadOnlyAttribute | HiddenAttribute | SystemAttribute |
                                       DirectoryAttribute | ArchivedAttribute);
    record->Size =
        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    StampFromHostTime(SecondsFromFileTime(data.ftLastWriteTime), &record->LastWriteDate,
                      &record->LastWriteTime);
    memcpy(record->Name, name, static_cast<size_t>(length) + 1);
    return FindFound;
  }
}

const char* PatternSeparator(const char* pattern) {
  const char* last = nullptr;
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/' || *c == ':') last = c;
  }
  return last;
}

}  // namespace

// Opened by path: a directory holds nothing for its entries here.
int FindFirst(DirectoryHandle, const char* pattern, uint32_t mask, FindRecord* record,
              bool follow_link) {
  FindClose(record);
  const char* separator = PatternSeparator(pattern);
  if (separator == nullptr) return FindNothing;
  size_t prefix_length = static_cast<size_t>(separator - pattern) + 1;
  const char* wildcard = separator + 1;

  // Owned here until the record takes it: every way out before that frees
  // it.
  std::unique_ptr<Search> search(new (std::nothrow) Search);
  if (search == nullptr) return FindUnreadable;
  if (!SetWildcard(search.get(), wildcard, mask)) return FindNothing;

  // The directory itself: never a reparse point unless the user named it.
  char directory[PathBufferSize];
  if (prefix_length + 2 > sizeof directory) return FindNothing;
  memcpy(directory, pattern, prefix_length);
  directory[prefix_length] = '\0';
  WidePath wide;
  if (!HostPath(directory, &wide)) return FindNothing;
  if (!follow_link) {
    DWORD attributes = GetFileAttributesW(wide.Text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return SearchFailure(GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FindNothing;
  }

  // Every name is listed; the wildcard is matched here.
  size_t wide_length = wcslen(wide.Text);
  if (wide_length + 2 > static_cast<size_t>(WidePathSize)) return FindNothing;
  // A long path has been made absolute with '\'; a short one keeps what
  // the user wrote, and "C:" alone means the drive's current directory.
  wide.Text[wide_length] = L'*';
  wide.Text[wide_length + 1] = L'\0';
  search->handle = CurrentListing->First(wide.Text, &search->data);
  if (search->handle == INVALID_HANDLE_VALUE) {
    return SearchFailure(GetLastError());
  }
  search->pending = true;
  record->SearchHandle = search.release();
  return NextEntry(static_cast<Search*>(record->SearchHandle), record);
}

int FindNext(FindRecord* record) {
  Search* search = static_cast<Search*>(record->SearchHandle);
  if (search == nullptr) return FindNothing;
  return NextEntry(search, record);
}

void FindClose(FindRecord* record) {
  Search* search = static_cast<Search*>(record->SearchHandle);
  if (search == nullptr) return;
  CurrentListing->Close(search->handle);
  delete search;
  record->SearchHandle = nullptr;
}

DirectoryHandle DirectoryOf(const FindRecord&) { return NoDirectory; }

// Opens here go by path, so no directory is kept.
OpenDirectory KeepDirectory(FindRecord* record) {
  FindClose(record);
  return nullptr;
}

// Never given a directory to close here.
void DirectoryCloser::operator()(HeldDirectory*) const {}

void UseListing(DirectoryListing* listing) {
  CurrentListing = listing != nullptr ? listing : &TheSystemListing;
}
