#pragma once

// The walk of WalkDirectory on RunSettings.Jobs worker threads, with the
// same lines, counts and marks as the serial walk.
//
// Workers list directories (a directory's archives to be handed on, then
// its subdirectories, each in listing order) and brand archives, each in
// its own BrandWork. They claim archives strictly in walk order: a
// directory's archives before its subdirectories, depth-first. The calling
// thread alone writes the console and the log: it goes through the tree of
// finished listings in that same order and shows each archive's result,
// progress, "Scanning" and unreadable-directory lines in turn, and it
// polls the keyboard. A worker claims a few archives of one directory at
// a time (at most eight). A stop (key or signal) lets the claimed archives
// finish and claims no other; their lines are shown and nothing after the
// last of them, so the lines are those of a serial run stopped there.
//
// Bounds: at most ArchivesPerJob x Jobs archives are claimed and not yet
// shown, and at most ListingsPerJob x Jobs + ListingsSpare listings are
// held ahead of the shown line (besides the directories the shown line is
// in, one per depth as in the serial walk); each listing holds its names
// and one open directory.
//
// Returns 1 when a stop ended the walk (AbortRequested), else 0.
int WalkInParallel(const char* prefix);

constexpr int ArchivesPerJob = 16;
constexpr int ListingsPerJob = 4;
constexpr int ListingsSpare = 16;
