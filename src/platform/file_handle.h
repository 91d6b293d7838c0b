#pragma once

#include <cstdint>

// An open file of the host, and the value that stands for none.
#if defined(_WIN32)
using FileHandle = intptr_t;
#else
using FileHandle = int;
#endif
constexpr FileHandle NoFile = -1;

// A directory held open for the names listed in it (platform/find.h keeps
// one after its search), as a value the caller passes to each open of such
// a name: FindFirst of a subdirectory, OpenArchive, OpenArchiveToLook,
// WritableByUser and SetPathAttributes. Such a call takes the path of the
// entry too, which is the directory's own prefix and then one name. On
// POSIX the name is opened relative to the open directory (openat): that
// spares the path lookup, and a directory swapped for a link since it was
// listed never leads out of the tree. Windows opens by path and holds
// none. With NoDirectory, or a path that is not of the directory, the
// path is opened as it is.
struct HeldDirectory;
using DirectoryHandle = const HeldDirectory*;
constexpr DirectoryHandle NoDirectory = nullptr;
