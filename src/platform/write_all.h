#pragma once

// Writes all count bytes to the descriptor, going on after short writes
// and interruptions (and waiting a while where the descriptor is not
// ready); a descriptor that refuses loses the rest, without a message.
void WriteAllBytes(int descriptor, const char* bytes, int count);
