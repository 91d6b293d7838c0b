#pragma once

// Standard output (handle 1), which carries nothing but the action log.

enum OutputKind { CharacterDeviceOutput, OtherOutput, OutputQueryFailed };

OutputKind StandardOutputKind();

// When handle 1 is closed, puts the null device on it, so that no file the
// program opens later takes its number and receives the log's bytes. An
// open handle 1 is left alone.
void FillClosedStandardOutput();

// Writes all count bytes, going on after short writes and interruptions;
// the count written, or -1 when the stream refused (a closed pipe, a full
// disk). Never raises a signal that ends the program.
int WriteStandardOutput(const char* bytes, int count);

// Write calls made on standard output so far (one per system write).
long StandardOutputWrites();
