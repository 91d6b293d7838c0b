#include "state/counters.h"

RunCountersRecord RunCounters;
