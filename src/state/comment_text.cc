#include "state/comment_text.h"

#include <string.h>

#include "state/zip_format.h"

CommentTextRecord CommentText;

namespace {

// A ZIP reader finds the end record by searching backwards for its
// signature; one inside the comment would be taken for the record.
bool HoldsEndRecordSignature(const char* bytes, int length) {
  for (int i = 0; i + SignatureSize <= length; ++i) {
    if (memcmp(bytes + i, EndRecordSignature.Bytes, SignatureSize) == 0) return true;
  }
  return false;
}

}  // namespace

const char* CommentRefusal(const char* text, int length) {
  // An archive begins with a local header: such a file named where the
  // comment file goes is an archive meant for branding, not a comment.
  if (length >= SignatureSize && memcmp(text, LocalHeaderSignature.Bytes, SignatureSize) == 0) {
    return "Comment file is a ZIP archive:";
  }
  if (HoldsEndRecordSignature(text, length)) return "Comment holds a ZIP signature:";
  return nullptr;
}
