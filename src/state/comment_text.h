#pragma once

constexpr int CommentCapacity = 8192;

// The comment every archive gets, as the loader left it.
struct CommentTextRecord {
  char Text[CommentCapacity + 1] = {};
  // Bytes before the first NUL after a load; 0 means nothing loaded; after
  // a failed read the read's own result (0 or -1).
  int Length = 0;
};
// The run's comment: a named shared record of the program, one per process,
// loaded before the walk and only read while it runs.
extern CommentTextRecord CommentText;

// Why the loaded bytes of a comment file cannot be a comment, the error
// line's words, or nullptr: a comment that begins with a ZIP local header
// signature (the file is an archive) or holds a ZIP end record signature.
const char* CommentRefusal(const char* text, int length);
