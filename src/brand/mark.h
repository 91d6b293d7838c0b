#pragma once

#include <cstdint>

constexpr char ProbeFileName[] = "Kestovan.TMP";

// True for the time 0 and for a two-seconds field of 31.
bool IsMarked(uint16_t time);
// The time word to write after a successful rewrite.
uint16_t MarkTime(uint16_t time);
// Checks whether the start directory keeps a two-seconds field of 31 and
// switches the run to the old-type mark when it does not.
void ProbeMarkKept();
