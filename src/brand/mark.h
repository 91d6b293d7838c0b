#pragma once

#include <cstdint>

// The brand mark lives in an archive's last-write FTIME word: normally its
// two-seconds field is set to 31 (62 seconds, which no clock gives) with
// hours and minutes kept; the old-type mark is the time 00:00:00.

constexpr char ProbeFileName[] = "Kestovan.TMP";
constexpr uint16_t TwoSecondsMask = 0x001F;

// True for the time 0 and for a two-seconds field of 31, whatever mark the
// run itself writes.
bool IsMarked(uint16_t time);
// The time word to write, with the listed date, after a successful
// rewrite: with NoTimeStamp the listed time unchanged, else with
// OldTimeStamp 0, else the listed time with its two-seconds field 31.
uint16_t MarkTime(uint16_t time);
// The time a strip leaves on an archive whose listed time is time: that
// time where it carries no mark, else the nearest that carries none (the
// two-seconds field 31 becomes 29, 00:00:00 becomes 00:00:02), so that a
// stripped archive is always branded by a later run.
uint16_t UnmarkedTime(uint16_t time);
// Creates a new file StartPath + ProbeFileName, or where that name is
// taken by any entry, the first free one of Kestovan1.TMP to Kestovan9.TMP
// there; stamps it 00:00 with the two-seconds field 31, reads the stamp
// back and switches OldTimeStamp on unless exactly that came back; then
// closes and deletes the file it created. An entry found under any of the
// names is never changed. Any failure on the way (no room for the path,
// every name taken, no create, no stamp) leads to the old-type mark.
// OldTimeStamp is only ever switched on here. Prints nothing.
void ProbeMarkKept();
