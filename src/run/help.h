#pragma once

// The colour-coded help screen.
extern const char HelpText[];
void ShowHelp();
