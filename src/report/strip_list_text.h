#pragma once

// The words of --strip and --list.
//
// A strip's header reads "Stripping the comments of all ZIP files" with
// " (BS)" and " (ATTR)" as a run's header has them; an archive stripped
// reads "Stripped OK" ("Would be stripped" in a dry run, whose header
// begins "Dry run: "), and the summary "N files (N Mb) stripped in ..."
// ("would be stripped in"), or "No files stripped! ".
//
// A list's header reads "Listing the comments of all ZIP files", then
// ". Comment from NAME" when a comment is loaded, and " (BS)". Every
// archive listed gets a line whatever /V says (ShowListedLine), and the
// summary counts each kind (PrintListSummary).

struct ListedComment;

constexpr char WouldBeStrippedText[] = "Would be stripped";

// The header line of a strip or list run into out (at most size bytes
// with the NUL), with comment_file_name as the text to show for it.
void ComposeStripListHeader(const char* comment_file_name, char* out, int size);

// The list line of one archive: "\r" and its kind in its colour ("No
// comment" LightCyan, "This comment" LightGreen, "Other comment" Yellow),
// ": ", the display name, then " (marked)" or " (not marked)" for no
// comment, else " (N bytes, marked): " or " (N bytes, not marked): " and
// the first line as code page 437 text (bell and backspace as '?'); the
// rest of the row cleared, "\r\n". Its log copy is the kind, ":\t", the
// name, "\t", the length and mark as above without brackets, and for a
// comment "\t" and the first line, with control bytes as '?' (LogName).
// Counts the kind and the mark in RunCounters.
void ShowListedLine(const ListedComment& listed, const char* full_path);

// The strip's closing lines: PrintSummaryWords with "stripped", or in a
// dry run "would be stripped".
void PrintStripSummary(int elapsed);
// The list's closing lines, in white on the console and in the log:
// "\rN file(s) listed: N no comment, N this comment, N other, N
// marked.\r\n", then the problem line when an archive failed.
void PrintListSummary();
