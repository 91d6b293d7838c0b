#pragma once

#include <functional>
#include <thread>

// The walk of WalkDirectory on RunSettings.Jobs worker threads, with the
// same lines, counts and marks as the serial walk.
//
// Workers list directories (a directory's archives to be handed on, then
// its subdirectories, each in listing order) and brand archives, each in
// its own BrandWork. The order of it all is kept by a WalkOrder
// (brand/walk_order.h): workers claim archives strictly in walk order, a
// few of one directory at a time (at most eight). One thread at a time
// writes the console and the log, following the walk order: each
// archive's result, progress, "Scanning" and unreadable-directory lines in
// turn. The worker whose archives or listing let the shown line through
// writes the lines itself, so that no thread is woken to write them, and
// looks at the keyboard between its batches; the calling thread looks at
// the keyboard while no worker writes, and never brands or lists. A stop
// (key or signal) lets the claimed archives finish and claims no other;
// their lines are shown and nothing after the last of them, so the lines
// are those of a serial run stopped there.
//
// Bounds: at most ArchivesPerJob x Jobs archives are claimed and not yet
// shown (ArchivesPerJournalJob x Jobs in a journalled run, whose workers
// claim up to half as many at once, in runs of one directory after
// another), and at most ListingsPerJob x Jobs + ListingsSpare listings are
// held ahead of the shown line (besides the directories the shown line is
// in, one per depth as in the serial walk); each listing holds its names
// and one open directory.
//
// Descriptors: under a limit of open descriptors (DescriptorsLeft), work
// ahead of the shown line (a listing ahead, a claim the shown line does not
// wait for) is taken only while it leaves room for a claim's own
// descriptors (its archive, and in a journalled run the archives its batch
// keeps open from their look to their rewrite, as many as let every
// worker's claims take half the limit); what the shown line waits for is always taken, after
// listings ahead that nothing refers to are closed (and listed again in
// their turn) when it would not fit otherwise. So a run that the serial
// walk makes within the limit is made with the same lines, on fewer
// working threads when the limit is low.
//
// Threads: when a worker thread cannot be started (the host has no thread,
// memory or process left for it), the walk goes on with those started.
// When not one starts, WalkInParallel returns NoWorkerStarted before it has
// looked at the tree, and the caller walks it on its own thread.
//
// Returns 1 when a stop ended the walk (AbortRequested), else 0.
constexpr int NoWorkerStarted = -1;
int WalkInParallel(const char* prefix);

constexpr int ArchivesPerJob = 16;
// In a journalled run, where each worker brands its claims as one journal
// batch, so that one flush covers many archives.
constexpr int ArchivesPerJournalJob = 256;
constexpr int ListingsPerJob = 4;
constexpr int ListingsSpare = 16;

// How the walk starts worker number index (from 0): by default a
// std::thread running body. Tests put in one that throws std::system_error
// as a host out of threads does; nullptr puts the default back.
using WorkerStarter = std::thread (*)(std::function<void()> body, int index);
void StartWorkersWith(WorkerStarter starter);
