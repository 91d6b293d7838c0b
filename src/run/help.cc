#include "run/help.h"

const char HelpText[] = "";
void ShowHelp() {}
