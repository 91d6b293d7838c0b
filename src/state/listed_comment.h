#pragma once

// What --list finds in an archive's end record: no comment, the run's
// comment (with nothing after it), or another one, with the length its
// record gives, the start of its first line, and the mark of the listed
// time.
enum ListedKind { NoCommentKind = 0, ThisCommentKind = 1, OtherCommentKind = 2 };
constexpr int ListedKindCount = 3;
// The most of a first line kept: a screen row's width.
constexpr int ListedLineSize = 80;
struct ListedComment {
  int Kind = NoCommentKind;
  int Length = 0;
  bool Marked = false;
  // The bytes before the first CR or LF (or the end of the comment or of
  // the file), at most ListedLineSize of them, a NUL byte as '?'.
  char FirstLine[ListedLineSize + 1] = "";
};
