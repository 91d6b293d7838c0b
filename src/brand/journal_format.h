#pragma once

#include <cstddef>
#include <cstdint>

// The journal file: the magic "KESTJRNL", a 32-bit version, then records.
// Every number is little-endian. A record is a 4-byte tag, a 32-bit body
// length, the body, and the CRC-32 (the ZIP format's polynomial) of the
// tag, length and body. A text in a body is a 32-bit length and its bytes.
//
//   "HEAD" once, first: run time (64-bit seconds since the epoch), date
//          text, comment bytes, argument string, working directory.
//   "FILE" per archive, before it is rewritten: walk path, absolute path,
//          device (64), inode (64), length (64), last-write seconds (64)
//          and nanoseconds (32), mode (32), end record offset (64), and the
//          file's bytes from that offset to its end (a text); from
//          version 2 on also the last-write time the rewrite leaves:
//          seconds (64, -1 when it cannot be told beforehand) and
//          nanoseconds (32).
//   "AREA" before the "FILE" records of an --areas run whose archives get
//          another comment than the records before: the walk path of the
//          area's comment file (empty: the run's comment of "HEAD") and
//          the comment bytes. It holds for the "FILE" records after it.
//   "DONE" last, when the run has walked the whole tree: the run's
//          counters (branded 32, kilobytes 64, problems 32, other errors
//          32) and its end time (64-bit seconds since the epoch). A
//          journal without it is of a run that was stopped or killed.
//
// An undo reads versions 1 and 2.

constexpr char JournalMagic[] = "KESTJRNL";
constexpr int JournalMagicSize = 8;
constexpr uint32_t JournalVersion = 2;
constexpr uint32_t FirstJournalVersion = 1;
constexpr int JournalStartSize = JournalMagicSize + 4;
constexpr char HeaderTag[] = "HEAD";
constexpr char FileTag[] = "FILE";
constexpr char DoneTag[] = "DONE";
constexpr char AreaTag[] = "AREA";
constexpr int RecordTagSize = 4;
// Tag and length before the body, checksum after it.
constexpr int RecordFrameSize = RecordTagSize + 4 + 4;

uint32_t Crc32(const unsigned char* bytes, size_t count);

void PutLittle32(unsigned char* at, uint32_t value);
void PutLittle64(unsigned char* at, uint64_t value);
uint32_t GetLittle32(const unsigned char* at);
uint64_t GetLittle64(const unsigned char* at);
