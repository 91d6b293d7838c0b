#pragma once

#include <climits>

// Room for the host's longest path, its terminating NUL included. Windows
// names MAX_PATH here, but its extended-length paths are longer: the
// buffers keep the POSIX size there.
#if defined(PATH_MAX) && !defined(_WIN32)
constexpr int PathBufferSize = PATH_MAX;
#else
constexpr int PathBufferSize = 4096;
#endif

// Room for one directory entry's name and its NUL. A Windows name is up to
// 255 UTF-16 units, which take up to three UTF-8 bytes each.
#ifdef _WIN32
constexpr int NameBufferSize = 255 * 3 + 1;
#else
constexpr int NameBufferSize = 256;
#endif
