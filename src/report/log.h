#pragma once

#include "platform/clock.h"
#include "platform/compiler.h"
#include "platform/limits.h"

// The action log on standard output: active only when standard output is
// not a character device. Every line feed reaches the stream as CR LF (a
// CR already in front of it stays, so "\r\n" gives CR CR LF); no other
// byte is changed. The stream is buffered 512 bytes and written in whole
// pieces. A refused write loses its text without a message and changes
// nothing else; nothing is written while LogActive is 0.

// Process-wide: the log is the process's standard output, one for every
// line writer; settled once at start-up.
extern int LogActive;

// The stream's buffer; one system write per this many bytes.
constexpr int LogBufferSize = 512;

// Settles LogActive from the kind of standard output; returns it. A
// character device (a terminal, the null device) gives 0; a file, a pipe,
// a socket, and a query that fails (standard output closed) give 1; a
// closed handle 1 then holds the null device, so that a file opened later
// never takes its number and the log's bytes.
int DetectLogOutput();
// "*** Kestovan v1.11 Ran at " and the date text of the clock's reading.
void WriteLogStartLine();
// Room for the longest line LogPrint formats, its NUL included.
constexpr int LogLineSize = PathBufferSize + 512;

// Formats like printf into a line of LogLineSize bytes and writes it to
// the log while it is active; a longer result is cut after
// LogLineSize - 1 bytes. Text assembled by a caller goes in as the value
// of "%s", never as the format.
void LogPrint(const char* format, ...) KESTOVAN_PRINTF(1, 2);
// Writes count bytes to the log while it is active, however many: the
// way for long texts (the comment).
void LogWrite(const char* bytes, int count);
// Writes a host name (a path, an argument) to the log with every control
// byte, 0x00 to 0x1F and 0x7F, as '?', so that no name ends a log line or
// carries a terminal sequence into it; every other byte is its own (UTF-8
// names keep their bytes). Nothing while LogActive is 0.
void LogName(const char* name);
// The same text into out (at most size bytes with the NUL; a longer name
// is cut), for a caller that assembles a log line itself. Returns out.
const char* LogNameText(const char* name, char* out, int size);
// Writes out what the buffer holds; on every way out of the program. A
// second call with nothing new buffered writes nothing.
void LogFlush();
// A test hook: empties the buffer without writing it, so that a test
// starts from a clean log.
void TEST_LogDiscard();

// The 25-character date text, "Tue Mar 01 09:05:07 1994\n", into out (at
// least 26 bytes, NUL included). A weekday or month outside its range is
// shown as "???".
constexpr int DateTextSize = 26;
void FormatDateText(const ClockReading& reading, char* out);
