#include "run/comment_file.h"

#include <string.h>

#include "platform/files.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "report/presentation.h"
#include "report/run_lines.h"
#include "state/settings.h"
#include "state/zip_format.h"

int LoadCommentFile(const char* path) {
  OwnedFile file(OpenToRead(path));
  if (!file.IsOpen()) return 1;
  int64_t got = ReadAt(file.Get(), 0, CommentText.Text, CommentCapacity);
  if (got <= 0) {
    CommentText.Length = static_cast<int>(got < 0 ? -1 : 0);
    ReportError("Could not read from comment file:", path);
    return 1;
  }
  CommentText.Text[got] = '\0';
  int length = static_cast<int>(strlen(CommentText.Text));
  const char* refusal = CommentRefusal(CommentText.Text, length);
  if (refusal != nullptr) {
    CommentText.Text[0] = '\0';
    CommentText.Length = 0;
    ReportError(refusal, path);
    return 1;
  }
  CommentText.Length = length;
  // An empty comment (the file begins with NUL) is never used, so it is
  // neither echoed nor logged.
  if (length > 0) {
    ShowCommentUsed(CommentText.Text, length);
  }
  return 0;
}

namespace {

// A default file whose first byte is NUL gives no comment: branding with
// it would only wipe every old comment of the tree, so the lookup goes on
// as after a failed read.
bool LoadDefaultCandidate(const char* path) {
  if (LoadCommentFile(path) != 0) return false;
  if (CommentText.Length > 0) return true;
  ReportError("Could not read from comment file:", path);
  return false;
}

}  // namespace

int LoadDefaultCommentWhereFound() {
  unsigned attributes = 0;
  if (QueryPathAttributes(DefaultCommentFileName, &attributes) == 0) return LoadDefaultComment();
  const char* path = RunSettings.ProgramPath;
  const char* last_separator = LastSeparator(path);
  if (last_separator == nullptr) return 0;
  size_t directory_length = static_cast<size_t>(last_separator - path) + 1;
  char beside_program[PathBufferSize];
  if (directory_length + sizeof DefaultCommentFileName > sizeof beside_program) return 0;
  memcpy(beside_program, path, directory_length);
  memcpy(beside_program + directory_length, DefaultCommentFileName, sizeof DefaultCommentFileName);
  if (QueryPathAttributes(beside_program, &attributes) == 0) return LoadDefaultComment();
  return 0;
}

int LoadDefaultComment() {
  // A failure here is not counted; an error line it printed stays.
  if (LoadDefaultCandidate(DefaultCommentFileName)) return 0;

  const char* path = RunSettings.ProgramPath;
  const char* last_separator = LastSeparator(path);
  if (last_separator != nullptr) {
    size_t directory_length = static_cast<size_t>(last_separator - path) + 1;
    char beside_program[PathBufferSize];
    if (directory_length + sizeof DefaultCommentFileName <= sizeof beside_program) {
      memcpy(beside_program, path, directory_length);
      memcpy(beside_program + directory_length, DefaultCommentFileName,
             sizeof DefaultCommentFileName);
      if (LoadDefaultCandidate(beside_program)) return 0;
    }
  }
  return ReportError("Unable to find the comment file:", DefaultCommentFileName);
}
