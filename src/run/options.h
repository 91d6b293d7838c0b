#pragma once

// What ParseArguments and ApplyArgument return when a help switch was
// met: the help screen has been shown and nothing after it runs.
constexpr int ShowedHelp = -1;

// Joins the arguments and the values of the KESTOVAN variables into one
// argument string and applies its tokens until the first error. Returns
// the number of errors (0 or 1), or ShowedHelp.
int ParseArguments(int argc, const char* const* argv, const char* const* envp);
// One non-empty token: 0, 1 when it reported an error (or a comment file
// failed to load), or ShowedHelp.
int ApplyArgument(const char* token);
// True when a token is a switch, false when it is a path.
bool IsSwitchToken(const char* token);
