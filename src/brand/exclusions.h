#pragma once

#include <string>

// The entry rule of --exclude and --exclude-from: a directory whose name
// matches a pattern is not entered and an archive that matches is not
// opened. A pattern is a glob matched against the whole display name (the
// path after its first separator, as the result lines show it): "*" and
// "?" stand for any run of characters and any one character within one
// name, "**" for any run across levels ("**/" also for none), "[...]" for
// one character of a class ("[a-z]", "[!0-9]" or "[^0-9]" for its
// complement); a "*", "?" or class never matches a separator. A pattern
// that ends in a separator matches directories only. On Windows "/" and
// "\" both separate and letters match in either case; on POSIX only "/"
// separates and case counts.

// Takes one pattern; 0, or 1 after an error line (an empty pattern, one
// too long for a path, one that can never match a display name as it
// starts with a separator or "./").
int AddExclusion(const char* pattern);
// Takes every pattern of the file at path, one a line (a line end CR LF
// or LF; blank lines and lines that begin with "#" are passed over); 0, or
// 1 after an error line.
int AddExclusionsFrom(const char* path);
// Forgets every pattern (a new parse).
void ClearExclusions();
bool ExclusionsGiven();

// Whether the archive at full_path, or the directory whose prefix
// (ending in its separator) is full_path, is excluded. Both answer false
// at once when no pattern is given.
bool ArchiveExcluded(const char* full_path);
bool DirectoryExcluded(const char* prefix);
// With /V, the excluded directory's line: "Excluded directory: " and its
// display name, in the normal colour; not counted.
void ShowExcludedDirectory(const char* prefix);

// The glob rule itself, for one pattern and one name.
bool ExclusionMatches(const std::string& pattern, const std::string& name);
