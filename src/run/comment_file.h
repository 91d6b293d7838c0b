#pragma once

#include "state/comment_text.h"

// Loads CommentText from path: 0 when loaded, 1 when not. A failed read,
// a comment that begins with a ZIP local header signature (the file is an
// archive) and one holding a ZIP end record signature report an error
// line and leave nothing loaded; a file that cannot be opened reports
// nothing.
int LoadCommentFile(const char* path);
// KESTOVAN.CMT from the current directory, else from the program's
// directory; the number of errors counted (0 or 1).
int LoadDefaultComment();
// LoadDefaultComment where KESTOVAN.CMT is there in either place; 0 and
// nothing loaded where it is in neither.
int LoadDefaultCommentWhereFound();
