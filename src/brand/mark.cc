#include "brand/mark.h"

bool IsMarked(uint16_t time) { return time == 0 || (time & 0x1F) == 0x1F; }
uint16_t MarkTime(uint16_t time) { return time; }
void ProbeMarkKept() {}
