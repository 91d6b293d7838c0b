#pragma once

// Between the platform's directory search and its file opens: when path
// names an entry of the directory that the latest open search lists, gives
// that directory's descriptor and sets *name to the entry's name; else -1.
// Opening relative to the open directory spares the path lookup and can
// never be led out of the tree by a directory swapped for a link.
int AnchoredDirectory(const char* path, const char** name);
