#pragma once

#include <climits>

// Room for the host's longest path, its terminating NUL included.
#ifdef PATH_MAX
constexpr int PathBufferSize = PATH_MAX;
#else
constexpr int PathBufferSize = 4096;
#endif

// Room for one directory entry's name and its NUL.
constexpr int NameBufferSize = 256;
