#include "brand/areas.h"

#include <string.h>

#include <atomic>

#include "platform/files.h"
#include "platform/find.h"
#include "platform/paths.h"
#include "report/presentation.h"
#include "report/run_lines.h"
#include "state/counters.h"
#include "state/settings.h"

namespace {

constexpr char EveryNamePattern[] = "*.*";
// Area ids only need to differ within the process (the journal tells the
// areas of its entries apart by them, also one made where a freed one
// was); one counter for the process, taken from any thread, does that.
std::atomic<int> NextAreaId{1};

bool IsCommentFileName(const char* name) {
  const char* want = DefaultCommentFileName;
  for (; *name != '\0' && *want != '\0'; ++name, ++want) {
    char a = *name, b = *want;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != b) return false;
  }
  return *name == '\0' && *want == '\0';
}

// The name of the directory's comment file into name, or false when it
// holds none.
bool FindCommentFile(const char* prefix, char* name, size_t size) {
  char pattern[PathBufferSize];
  size_t prefix_length = strlen(prefix);
  if (prefix_length + sizeof EveryNamePattern > sizeof pattern) return false;
  memcpy(pattern, prefix, prefix_length);
  memcpy(pattern + prefix_length, EveryNamePattern, sizeof EveryNamePattern);
  FindRecord entry;
  bool found = false;
  int result = FindFirst(NoDirectory, pattern, ArchiveSearchMask, &entry, false);
  while (result == FindFound) {
    size_t length = strlen(entry.Name);
    if ((entry.Attributes & DirectoryAttribute) == 0 && IsCommentFileName(entry.Name) &&
        length < size && (!found || strcmp(entry.Name, name) < 0)) {
      memcpy(name, entry.Name, length + 1);
      found = true;
    }
    result = FindNext(&entry);
  }
  FindClose(&entry);
  return found;
}

// Loads area's comment from its FilePath by the comment file's rules;
// sets Refusal when it cannot be used.
void LoadArea(AreaComment* area) {
  constexpr const char* Unreadable = "Could not read from comment file:";
  CommentTextRecord& comment = area->Comment;
  OwnedFile file(OpenToRead(area->FilePath));
  if (!file.IsOpen()) {
    area->Refusal = Unreadable;
    return;
  }
  int64_t got = ReadAt(file.Get(), 0, comment.Text, CommentCapacity);
  file.Close();
  if (got <= 0) {
    area->Refusal = Unreadable;
    return;
  }
  comment.Text[got] = '\0';
  int length = static_cast<int>(strlen(comment.Text));
  // An empty comment would only wipe the area's old comments.
  area->Refusal = length == 0 ? Unreadable : CommentRefusal(comment.Text, length);
  comment.Length = area->Refusal == nullptr ? length : 0;
  if (area->Refusal != nullptr) comment.Text[0] = '\0';
}

}  // namespace

std::shared_ptr<AreaComment> AreaOfDirectory(const char* prefix,
                                             const std::shared_ptr<AreaComment>& inherited) {
  if (!RunSettings.Areas) return inherited;
  char name[NameBufferSize];
  if (!FindCommentFile(prefix, name, sizeof name)) return inherited;
  auto area = std::make_shared<AreaComment>();
  size_t prefix_length = strlen(prefix);
  size_t name_length = strlen(name);
  if (prefix_length + name_length + 1 > sizeof area->FilePath) return inherited;
  memcpy(area->FilePath, prefix, prefix_length);
  memcpy(area->FilePath + prefix_length, name, name_length + 1);
  area->Id = NextAreaId.fetch_add(1);
  LoadArea(area.get());
  return area;
}

void ShowAreaStart(AreaComment* area) {
  if (area == nullptr || area->ErrorShown) return;
  area->ErrorShown = true;
  if (area->Refusal == nullptr) return;
  ++RunCounters.OtherErrorCount;
  ReportError(area->Refusal, DisplayName(area->FilePath));
}

void ShowAreaComment(AreaComment* area) {
  if (area == nullptr || area->CommentShown || area->Refusal != nullptr) return;
  area->CommentShown = true;
  ShowCommentUsed(area->Comment.Text, area->Comment.Length);
}
