#pragma once

#include <memory>

#include "state/area_comment.h"

// The areas of --areas. A directory below the start directory that holds
// a file named DefaultCommentFileName (in any case; of several such
// names the one first in byte order) starts an area: its archives and
// those below it get that file's comment, until a deeper directory starts
// another. The comment is loaded as a comment file is (its first
// CommentCapacity bytes up to the first NUL; refused when it is empty,
// unreadable, begins with a local header or holds an end record
// signature); an unusable area's archives get AreaRefused.

// The area of the directory whose prefix (ending in its separator) is
// given, whose parent directory's area is inherited (nullptr: the run's
// comment): inherited itself without --areas or when the directory holds
// no comment file, else a new area loaded from it. Any thread; the
// directory is searched by its path.
std::shared_ptr<AreaComment> AreaOfDirectory(const char* prefix,
                                             const std::shared_ptr<AreaComment>& inherited);
// On the showing thread, where the walk comes to an area's directory: an
// unusable area's error line, once, with its comment file's display name
// (counted as an other error).
void ShowAreaStart(AreaComment* area);
// On the showing thread, before an archive's line: an area's comment in
// the log ("Comment used: "), once, where its first archive is shown.
void ShowAreaComment(AreaComment* area);
