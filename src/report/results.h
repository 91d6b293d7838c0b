#pragma once

#include "state/brand_result.h"

// A line's words and their colour.
struct LineWords {
  const char* Text;
  int Color;
};

// The line of one named thing: "\r" and the text in its colour, ": ", the
// name as console text in NormalColor, the rest of the row cleared,
// "\r\n"; its log copy "%s:\t%s\n" carries the name's own bytes but every
// control byte as '?' (LogName). Leaves the colour at NormalColor.
void ShowNamedLine(const LineWords& words, const char* name);
// Its start, for a line that says more after the name: holds the
// console, writes "\r", the words in their colour and ": " and leaves the
// colour at NormalColor; the caller writes the rest, clears the row, ends
// it with "\r\n" and releases the console.
void BeginNamedLine(const LineWords& words);

// The result line's text and its colour:
//   Branded            "Branded OK"                LightGreen (10)
//   OpenFailed         "Access denied"             LightRed (12)
//   NotZipArchive      "Not a .ZIP file"           LightRed
//   ReadFailed         "Could not read from"       LightRed
//   EndRecordNotFound  "Comment header not found"  Yellow (14)
//   WriteFailed        "Could not write to"        LightRed
//   Stripped           "Stripped OK"               LightGreen
//   SameComment        "Same comment"              LightGreen (never shown)
// A code outside the table reads "Unknown result" in LightRed and counts as an
// other error, so it is never taken for a success.
const char* ResultText(BrandResult result);
int ResultColor(BrandResult result);
// Shows the result line when it is due (every result but Branded and
// Stripped, and these too with /V; never SameComment, which is passed by
// uncounted as a marked archive is; a dry run's Branded and Stripped read
// "Would be branded" and "Would be stripped"): "\r" and the text in its colour, ": ", the display
// name (DisplayName) as console text in colour 7, the rest of the line cleared, "\r\n".
// Its log copy "%s:\t%s\n" carries the name's own bytes, but every control
// byte as '?' (LogName). Counts results 2 and 4 in ProblemCount, every
// other failure in OtherErrorCount; Branded is counted by the walk.
// OwnJournal shows and counts nothing. Leaves the colour at 7.
void ReportResult(BrandResult result, const char* full_path);
// The same, and where reason is not nullptr the log copy ends in
// " (reason)" after the name, which the console line leaves out.
void ReportResultBecause(BrandResult result, const char* full_path, const char* reason);

// The line for an entry that the walk passes by because its path does not
// fit the path buffers (an archive, or a directory whose searches would
// not fit), whatever /V says: "\r" and "Path too long: " in colour 12, the
// display name of prefix followed by as much of name as fits a path
// buffer (cut before a character, never inside one), the rest of the line
// cleared, "\r\n". Its log copy is "Path too long:\t" and that name
// (LogName). Counts one in OtherErrorCount. Leaves the colour at 7.
void ReportPathTooLong(const char* prefix, const char* name);

// The line for a directory that exists but cannot be listed, whatever /V
// says: "\r" and "Could not read directory: " in colour 12, the display
// name of prefix (prefix itself when that is empty, as for the start
// directory DefaultStartPath) in colour 7, the rest of the line cleared, "\r\n". Its
// log copy is "Could not read directory:\t" and the name (LogName). Counts one in
// OtherErrorCount. Leaves the colour at 7.
void ReportUnreadableDirectory(const char* prefix);
