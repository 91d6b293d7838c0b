#pragma once

constexpr int CommentCapacity = 8192;

// The comment every archive gets, as the loader left it.
struct CommentTextRecord {
  char Text[CommentCapacity + 1] = {};
  // Bytes before the first NUL after a load; 0 means nothing loaded; after
  // a failed read the read's own result (0 or -1).
  int Length = 0;
};
extern CommentTextRecord CommentText;
