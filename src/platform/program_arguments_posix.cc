#include "platform/program_arguments.h"

// The arguments and environment arrive as the bytes the user gave.
void TakeHostArguments(int*, char***, char***) {}
