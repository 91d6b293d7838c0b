#pragma once

// The closing lines of the run, from RunCounters and the elapsed value of
// Timer(StopTimer).
void PrintSummary(int elapsed);
