#include "run/options.h"

int ParseArguments(int, const char* const*, const char* const*) { return 0; }
int ApplyArgument(const char*) { return 0; }
bool IsSwitchToken(const char* token) { return token[0] == '-'; }
