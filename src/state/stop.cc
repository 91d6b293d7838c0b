/*
 * Holds the shared stop flag, 0 until a stop is seen.
 */
#include "state/stop.h"

int AbortRequested = 0;
