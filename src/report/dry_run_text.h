#pragma once

// The words of a dry run, which says what a run would do: its header
// begins "Dry run: ", an archive that would be branded reads "Would be
// branded" (in the colour of "Branded OK"), and the summary says "would
// be branded" where a run's says "branded".

constexpr char WouldBeBrandedText[] = "Would be branded";

// Puts "Dry run: " after the header line's leading line end.
void PrefixDryRunHeader(char* line, int size);
// PrintSummary in a dry run's words.
void PrintDryRunSummary(int elapsed);
