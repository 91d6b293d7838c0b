#pragma once

// Walks the tree from prefix (a directory path ending in PathSeparator): a
// directory's archives first, then its subdirectories, depth-first.
// Marked archives are passed by unless RunSettings.Reprocess. Returns 1
// when a key press or stop signal ended the walk (AbortRequested), else 0.
int WalkDirectory(const char* prefix);
