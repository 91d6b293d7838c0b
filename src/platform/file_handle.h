#pragma once

#include <cstdint>

// An open file of the host, and the value that stands for none.
#if defined(_WIN32)
using FileHandle = intptr_t;
#else
using FileHandle = int;
#endif
constexpr FileHandle NoFile = -1;
