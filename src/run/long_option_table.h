#pragma once

// Every long option the program takes, one row each. The lines that
// "--help" prints after the switch screen and the bash completion that the
// build makes are both drawn from this table, so a new option is one row.
struct LongOptionRow {
  // The option as it is typed: "--journal".
  const char* Name;
  // What follows it (as the next token or after "="), as the help names
  // it: "FILE", "N"; "" when the option takes nothing.
  const char* Value;
  // The values the completion offers, separated by spaces; "" with a
  // Value offers file names.
  const char* Words;
  // The rest of the help line.
  const char* Text;
};

extern const LongOptionRow LongOptionRows[];
extern const int LongOptionRowCount;
