#pragma once

// Walks the tree from prefix (a directory path ending in '/'): a
// directory's archives first, then its subdirectories, depth-first.
// Returns 1 when a key press or stop signal ended the walk, else 0.
int WalkDirectory(const char* prefix, int reprocess);
