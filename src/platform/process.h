#pragma once

// Process-wide host settings made once at start: writes to a closed pipe
// or past a file size limit fail with an error instead of ending the
// program.
void IgnoreWriteSignals();

// Raises the soft limit of open descriptors to the hard limit, so that a
// deep tree, one open directory per level, is walked as far as the host
// allows. A limit that cannot be raised stays as it was.
void RaiseDescriptorLimit();

// Puts the null device on standard input and standard error when the
// program was started with them closed, so that no file the program opens
// later takes their numbers and receives console text. Standard output is
// left to the log, which settles it itself.
void FillClosedInputAndConsole();

// How many more descriptors this process may open now, under its limit of
// open descriptors; -1 when the host sets no such limit or it is too large
// to matter to a walk (Windows, or beyond a million).
long DescriptorsLeft();

// Makes room in the process's table of descriptors for descriptors
// numbered up to count (within the limit), while the process runs on one
// thread: a table that grows while threads share it waits for every one
// of them at each step, which a walk that keeps many archives open on
// many threads would pay in the middle of its work.
void ReserveDescriptors(long count);
