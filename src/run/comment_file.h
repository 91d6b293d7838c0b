#pragma once

constexpr int CommentCapacity = 8192;

struct CommentTextRecord {
  char Text[CommentCapacity + 1] = {};
  // Bytes before the first NUL after a load; 0 means nothing loaded; after
  // a failed read the read's own result (0 or -1).
  int Length = 0;
};
extern CommentTextRecord CommentText;

// Loads CommentText from path: 0 when loaded, 1 when not. A failed read,
// a comment that begins with a ZIP local header signature (the file is an
// archive) and one holding a ZIP end record signature report an error
// line and leave nothing loaded; a file that cannot be opened reports
// nothing.
int LoadCommentFile(const char* path);
// KESTOVAN.CMT from the current directory, else from the program's
// directory; the number of errors counted (0 or 1).
int LoadDefaultComment();
