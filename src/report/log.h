#pragma once

#include "platform/clock.h"

// The action log on standard output: active only when standard output is
// not a character device. Every line feed reaches the stream as CR LF;
// the stream is buffered 512 bytes and written in whole pieces.

extern int LogActive;

// Settles LogActive from the kind of standard output; returns it.
int DetectLogOutput();
// "*** Kestovan v1.11 Ran at " and the date text.
void WriteLogStartLine();
// Formats like printf and writes to the log while it is active.
void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes out what the buffer holds; on every way out of the program.
void LogFlush();

// The 25-character date text, "Tue Mar 01 09:05:07 1994\n", into out (at
// least 26 bytes).
void FormatDateText(const ClockReading& reading, char* out);
