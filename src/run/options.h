#pragma once

#include <string>

// The command line and the KESTOVAN environment variables turned into
// RunSettings. The host says which tokens are switches and which are
// paths (KindOfToken); one that could be either is a switch only in a
// switch's form (see IsSwitchToken). Every error is one ReportError line, and the first one
// ends the parsing.

// What ParseArguments and ApplyArgument return when a help switch was
// met: the help screen has been shown and nothing after it runs.
constexpr int ShowedHelp = -1;

// Joins the arguments and the values of the KESTOVAN variables into one
// argument string and applies its tokens until the first error. Returns
// the number of errors (0 or 1), or ShowedHelp.
//
// The string is each argument after argv[0], then the whole value (after
// the first "=") of every environment entry whose name begins with the
// letters KESTOVAN in any case, each followed by one space; while the log
// is active it is logged as "Arguments passed: ". Arguments and values of
// any length are taken whole. Tokens are split at the space character only.
// StartPathGiven and CommentText.Length are cleared first; StartPath is
// DefaultStartPath afterwards unless a directory was given. When comment files were
// named and none of them gave a comment (each began with NUL), the first
// of them is named in "Could not read from comment file:", an error, so
// the default comment file never stands in for it. envp may be nullptr;
// the argument string goes to *argument_string unless that is nullptr (the
// journal's header keeps it).
int ParseArguments(int argc, const char* const* argv, const char* const* envp,
                   std::string* argument_string = nullptr);
// One non-empty token, as a parse of it alone: 0, 1 when it reported an error (or a comment file
// failed to load), or ShowedHelp.
//
// Switches: "--help", ?/H help; B{bytes} sets Bufstep when the number is
// in range (else "Bufstep out of range." and Bufstep stays); D nothing;
// I, O, R, T (with Reprocess), V set their flag; anything else is
// "Does not understand the switch:". Paths: one that cannot be queried is
// "File or directory not found:", and so is a directory whose name leaves
// no room for its separator; the first directory becomes StartPath
// ending in one (MakeDirectoryPrefix); a file is loaded as the comment while none is loaded (Length
// 0), and its name goes into CommentFileName when it gave a comment. Later directories, and files
// once a comment is loaded, are checked for existence only.
int ApplyArgument(const char* token);
// True when a token is a switch, false when it is a path: a SwitchToken
// by KindOfToken, or a SwitchIfInSwitchForm token in a switch's form: the
// switch character and one more, "/B" (either case) and its number with
// nothing after it, or a help letter (H, ?) and anything. On POSIX: "-"
// first, a lone "/", or "/" first with no second "/", nothing of that name
// on disk, and a switch's form; every other "/" token is a path.
bool IsSwitchToken(const char* token);
