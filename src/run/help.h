#pragma once

// The colour-coded help screen: bytes from 0xF0 up in HelpText switch the
// colour (0xF0 white, 0xF1 yellow, 0xF4 light cyan, 0xF8 light grey).
extern const char HelpText[];
// Prints HelpText on the console and sets colour 7. It returns: the
// caller ends the run.
void ShowHelp();
// After the screen, for "--help" only: one line per long option
// (LongOptionRows), the name and its value in yellow, the text in light
// grey; colour 7 is set again at the end.
void ShowLongOptionLines();
