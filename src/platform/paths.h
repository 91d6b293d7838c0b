#pragma once

// The host's path syntax, for the layers above that build, show and tell
// paths from switches: its separator, the current directory as a start
// prefix, how a directory prefix ends, how a path is made absolute and
// shown, and which command-line tokens are switches.

#if defined(_WIN32)
constexpr char PathSeparator = '\\';
constexpr char DefaultStartPath[] = ".\\";
#else
constexpr char PathSeparator = '/';
constexpr char DefaultStartPath[] = "./";
#endif

// The separator as a text of its own.
constexpr char PathSeparatorText[] = {PathSeparator, '\0'};

// Copies directory into out (size bytes with the NUL) as a prefix that
// names can follow: one separator appended when it does not end in one.
// The prefix's length, or -1 (out unchanged) when it would not fit.
int MakeDirectoryPrefix(const char* directory, char* out, int size);
// The last separator of path, or nullptr when it has none.
const char* LastSeparator(const char* path);
// path made absolute against the current directory (POSIX: a leading
// "./" is dropped; Windows: the system's full-path rule, "." and ".."
// resolved), for the journal's entries; -1 when it would not fit in size
// bytes.
int AbsolutePath(const char* path, char* out, int size);
// The path as the result lines show it: after its first separator
// ("./SUB/A.ZIP" shows as "SUB/A.ZIP"); a path without one is shown
// whole. Points into path.
const char* DisplayName(const char* path);

// What a command-line token is by the host's syntax.
enum TokenKind {
  SwitchToken,
  PathToken,
  // Could be either; it names nothing, and it is a switch only when it is
  // written in one of the program's switch forms.
  SwitchIfInSwitchForm,
};
// A non-empty token's kind. On POSIX, where "/" begins absolute paths:
// "-" first is a switch; a lone "/" is a switch (a slip never names the
// root); "/" first with a second "/", or naming something that exists, is
// a path; any other "/" token is SwitchIfInSwitchForm; everything else is
// a path.
TokenKind KindOfToken(const char* token);
