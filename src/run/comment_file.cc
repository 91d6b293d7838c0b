#include "run/comment_file.h"

CommentTextRecord CommentText;

int LoadCommentFile(const char*) { return 1; }
int LoadDefaultComment() { return 1; }
