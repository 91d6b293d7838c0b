#pragma once

// Fills path with the running program's full path (from the host; argv0
// made absolute as the last resort). Returns 0, or -1 when it does not fit.
int GetProgramPath(const char* argv0, char* path, int size);
