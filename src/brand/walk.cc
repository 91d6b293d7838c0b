#include "brand/walk.h"

int WalkDirectory(const char*, int) { return 0; }
