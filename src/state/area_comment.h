#pragma once

#include "platform/limits.h"
#include "state/comment_text.h"

// One area of an --areas run: a directory below the start directory that
// holds a comment file of the name DefaultCommentFileName (any case), and
// everything below it up to a deeper area. Made when its directory is
// listed and read-only afterwards, but for the showing thread's own flags.
struct AreaComment {
  int Id = 0;                          // 1, 2, ... in the order areas are met
  char FilePath[PathBufferSize] = "";  // its comment file, as the walk names it
  CommentTextRecord Comment;           // as the loader left it
  const char* Refusal = nullptr;       // the error line's words when unusable
  // The showing thread's: the error line shown, the comment logged.
  bool ErrorShown = false;
  bool CommentShown = false;
};
