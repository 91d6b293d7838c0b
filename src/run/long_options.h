#pragma once

// The long options outside the switch table of the help screen:
//   --dry-run        shows what a run would do and writes nothing;
//   --journal FILE   keeps what every rewrite replaces in a new FILE;
//   --undo FILE      takes back the run that FILE is the journal of;
//   --jobs N         lists and brands on N threads (1 to LargestJobs, or
//                    "auto" for the number of cores; an undo ignores it);
//   --strip          removes every archive's comment (no comment file);
//   --skip-same      passes by an archive that carries the comment already;
//   --reach R        "full": the end record search reaches the longest
//                    comment there can be; "default": as without it;
//   --list           shows what every archive carries and writes nothing.
// FILE, N and R are the next token, or follow "=" ("--journal=FILE").
// --dry-run, --journal and --undo exclude one another, --list excludes
// --journal and --undo, and --strip excludes --undo. --journal and
// --undo are the user's own: taken from the command line only, never
// from a KESTOVAN variable. Their next token must be a file name: an
// empty argument, a switch (IsSwitchToken) or nothing at all is "Needs a
// file name:" and the option; after "=" any name but the empty one.

// What ApplyLongOption answers for a token that is none of them.
constexpr int NotLongOption = -2;

// The long option of a parse that still waits for its value, the next
// token; each parse owns one, so nothing of it reaches the next parse.
struct PendingLongOption {
  // --journal or --undo: where its FILE goes, and its name.
  char* Target = nullptr;
  const char* Name = nullptr;
  bool Jobs = false;
  bool Reach = false;
  // The option whose value goes to a function of its own, and its name.
  int (*Value)(const char*) = nullptr;
  const char* ValueName = nullptr;
};

// Clears the patterns an earlier parse left (the settings themselves are
// cleared by their record).
void StartLongOptions();
// One switch token: 0, 1 after an error line, or NotLongOption; an option
// whose value is the next token is left in *pending.
int ApplyLongOption(PendingLongOption* pending, const char* token);
// True for --journal and --undo, in either form.
bool TakenFromCommandLineOnly(const char* token);
// True when the last long option still waits for its FILE, which the
// next token is: ApplyLongOptionValue takes it (0, or 1 after an error);
// "" stands for an empty argument, and from_command_line is false for a
// token of a KESTOVAN variable.
bool LongOptionWantsValue(const PendingLongOption& pending);
int ApplyLongOptionValue(PendingLongOption* pending, const char* token, bool from_command_line);
// After the last token: an error line for a FILE still missing or for
// options that exclude one another; the errors counted (0 or 1).
int FinishLongOptions(PendingLongOption* pending);
