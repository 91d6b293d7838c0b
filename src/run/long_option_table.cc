/*
 * Holds the rows that ShowLongOptionLines prints, in the order they stand here. The parser does
 * not read them: ApplyLongOption and ApplyProgramOption compare tokens with names of their own. A
 * row added here changes the help but does not make the option work, and a renamed option has to
 * be changed in both places.
 */
#include "run/long_option_table.h"

// Each help line is the name, the value and the text: at most 79 columns.
const LongOptionRow LongOptionRows[] = {
    {"--dry-run", "", "", "Shows what a run would do and writes nothing."},
    {"--journal", "FILE", "", "Keeps what every rewrite replaces in a new FILE."},
    {"--undo", "FILE", "", "Puts back every archive of the run that FILE is the journal of."},
    {"--jobs", "N", "auto 1 2 4 8 16 32 64",
     "Lists and brands on N threads (1 to 64, or auto: one per core)."},
    {"--strip", "", "", "Removes the comment of every archive (no comment file)."},
    {"--skip-same", "", "", "Passes by an archive that already carries this comment."},
    {"--reach", "full", "full", "Searches for the end record as far back as a comment can reach."},
    {"--list", "", "", "Shows what comment every archive carries; changes nothing."},
    {"--areas", "", "", "A folder with its own KESTOVAN.CMT gives its archives that comment."},
    {"--exclude", "PATTERN", "", "Leaves alone folders and archives whose shown name matches."},
    {"--exclude-from", "FILE", "", "Takes --exclude patterns from FILE, one a line."},
    {"--report", "FILE", "", "Writes one JSON line per archive and the totals to a new FILE."},
    {"--exit-codes", "", "", "Exit status: 1 not started, 2 archives failed, 3 stopped, else 0."},
    {"--version", "", "", "Prints the name and version and nothing else."},
    {"--help", "", "", "Shows this screen and these lines."},
};

// Counted here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere. A new row raises the count by itself.
const int LongOptionRowCount = sizeof LongOptionRows / sizeof LongOptionRows[0];
