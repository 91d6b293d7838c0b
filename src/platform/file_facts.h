#pragma once

#include <cstdint>

#include "platform/files.h"

// Host calls for looking at an archive without changing it, and for the
// journal that keeps what a rewrite replaces and the undo that puts it
// back. Every call returns what the caller tests and never prints. Paths
// inside the tree are never followed through a symbolic link.
//
// Beside files.h's opens: OpenArchiveToLook opens a listed archive for
// reading only (a dry run, --list, a journal's look ahead), with no lock
// kept; OpenArchiveToRestore opens an archive an undo puts back, by the
// path its journal names, for reading and writing whatever its read-only
// attribute, locked; CreateOutputFile creates the journal or the report,
// write-only and for its owner only.

// What identifies an open file and what an undo puts back: the file's
// identity (device and inode), length, last-write time to the nanosecond
// and permission bits.
struct FileFacts {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t WriteSeconds = 0;
  uint32_t WriteNanoseconds = 0;
  uint32_t Mode = 0;
  uint32_t LinkCount = 1;
};

// An archive as OpenArchiveToLook opened it: the open file (NoFile when
// the open failed) and its size, and whether another process had it open
// so that the rewrite's own open, which shares it with no one, would be
// refused (Windows; POSIX opens share, and never tell).
struct ArchiveLook {
  FileHandle File = NoFile;
  int64_t Size = 0;
  bool OpenElsewhere = false;
};
// Opens the existing regular file at path, an entry of directory, for
// reading only, never through a link, leaving its access time alone where
// the host lets this user. File NoFile when it is missing, not a regular
// file or refused.
ArchiveLook OpenArchiveToLook(DirectoryHandle directory, const char* path);
// True when another process holds a lock on the archive looked at, or had
// it open at the look (OpenElsewhere). A lock taken for the test is given
// back at once.
bool LockedElsewhere(const ArchiveLook& look);
// True when this user may write the file at path, an entry of directory
// (its permission bits, the file system's read-only state), judged as an
// open would.
bool WritableByUser(DirectoryHandle directory, const char* path);
// True when this user may change the open file's permission bits (its
// owner, or the administrator).
bool MayChangeMode(FileHandle file);
// True when this user may set the open file's last-write time to a time
// of its choosing: the file's owner, or a user with the privilege to set
// the times of others' files. Anyone who may write a file may move its
// time to now, but only these may set the mark or put a time back.
bool MaySetTimes(FileHandle file);
// True when the open file's flags forbid rewriting it in place (immutable
// or append-only), where the host has such flags; false where it has none
// or they cannot be read.
bool FlagsForbidRewrite(FileHandle file);
// False when the open file cannot grow to new_size bytes: the blocks it
// would need beyond those it has are more than its file system has free
// for this user. True when it needs none, or when the host cannot tell.
bool RoomToGrow(FileHandle file, int64_t new_size);
// The largest file this process may write, or -1 for no limit.
int64_t LargestFileSize();

int QueryOpenFile(FileHandle file, FileFacts* facts);
// Whether mode has the read-only attribute, and mode with it set.
bool ModeIsReadOnly(uint32_t mode);
uint32_t ReadOnlyMode(uint32_t mode);

// Creates a new file for writing, with access for its owner only; never
// through a link and never over an existing entry (*exists is then set).
FileHandle CreateOutputFile(const char* path, bool* exists);
// Opens an existing regular file for reading and writing without regard
// to its read-only attribute, never through a link, and holds an
// exclusive lock on it until it is closed. *missing says that nothing of
// that name exists.
FileHandle OpenArchiveToRestore(const char* path, bool* missing);
// The facts of what path names, not following a final link; -1 when it
// does not exist.
int QueryPath(const char* path, FileFacts* facts);
// Opens the journal that an undo is to obey, for reading, only when this
// user can trust who wrote it. POSIX: a regular file, not a link, owned by
// the effective user, with no group or other write bit, in a directory of
// this user or the administrator that nobody else can write unless it is
// sticky. Windows: a file on a disk, no reparse point, owned by this user
// (or by the Administrators group in an elevated run), whose access list
// grants no one else but the system and the administrators a right to
// write it. NoFile when it cannot be opened (*distrust nullptr) or is not
// trusted (*distrust the reason, as text).
FileHandle OpenJournalToTrust(const char* path, const char** distrust);
// The mode an undo gives back to a file whose mode is now now and was
// was before the run: never a bit the file does not have now, nor a
// set-user, set-group or sticky bit (POSIX); the attribute word as it
// was (Windows).
uint32_t RestorableMode(uint32_t was, uint32_t now);
// Makes the file the path names writable by its owner for a while.
int AllowOwnerWrite(const char* path);
// Flushes the file's data, and what is needed to read it back, to stable
// storage.
int SyncFileData(FileHandle file);
// Flushes the directory that holds path, so a new entry in it stays.
int SyncDirectoryOf(const char* path);
// Sets the last-write time to the nanosecond (the access time is left
// alone) and then the permission bits.
int SetWriteTimeAndMode(FileHandle file, int64_t seconds, uint32_t nanoseconds, uint32_t mode);
