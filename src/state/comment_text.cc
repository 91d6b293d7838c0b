/*
 * Gives the shared comment its storage, empty until a file loads.
 */
#include "state/comment_text.h"

CommentTextRecord CommentText;
