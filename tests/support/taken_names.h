#pragma once

#include <string>
#include <vector>

// Entries of every kind that can stand under a name a program wants for a
// file of its own, and a record of an entry to show that it was left alone.

struct TakenKind {
  const char* what;
  // Puts the entry at path; anything it points to or shares goes into
  // elsewhere, a directory of its own.
  void (*plant)(const std::string& path, const std::string& elsewhere);
};

// A plain file, a read-only one, one of mode 0, a FIFO, a link to a file,
// a dangling link, a second hard link to a file, a directory.
const std::vector<TakenKind>& TakenKinds();

// Everything of the entry at path (not followed through a link) that a
// writer could change: kind, mode, size, link count, inode, last-write
// and status-change times to the nanosecond, a link's target and a plain
// file's bytes; for a link, its target's record as well. Reading the bytes
// can move the access time, which is left out.
std::string EntryRecord(const std::string& path);
