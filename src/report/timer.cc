#include "report/timer.h"

int32_t ElapsedHundredths(TimeOfDay, TimeOfDay) { return 0; }
int Timer(int) { return 1; }
