#pragma once

// The lines of a run that are not about one archive: the header, the
// comment echo, the argument string in the log, the stop, the hint after
// an error, and what --version prints. Each reads RunSettings where it
// needs it and leaves the colour at NormalColor.

// The header line, "\r\n%s ZIP files. Comment from %s%s%s%s\r\n", from
// RunSettings and the comment file name as given; at most size bytes with
// the NUL. A line cut to fit still ends in "\r\n".
void ComposeHeaderLine(const char* comment_file_name, char* out, int size);
// The header line on the console (the comment file name as console text)
// and in the log (its own bytes but for control bytes), with the dry
// run's prefix in a dry run; a strip's or a list's own header
// (ComposeStripListHeader) with --strip or --list, a list never with the
// dry run's prefix.
void PrintHeaderLine();
// The comment and a line feed on the console with /V, and "Comment used: ",
// the comment and a line feed in the log; written whole, however long.
void ShowCommentUsed(const char* comment, int length);
// "Arguments passed: ", the argument string (LogName) and a line feed, in
// the log only.
void LogArgumentString(const char* arguments);
// "\rProcessing was aborted by user!" in light red, the rest of the row
// cleared, "\r\n"; "\nProcessing was aborted by user!\n" in the log.
void ShowAbortLine();
// "\rType Kestovan /? for a command summary.\r\n", after an error that
// keeps the run from starting; the rest of the row is cleared after it.
void ShowCommandHint();
// Writes "Kestovan v1.11" and a line end to standard output, not through
// the log: what --version prints, and all it prints. 0, or -1 when the
// stream refused it.
int WriteVersionLine();
