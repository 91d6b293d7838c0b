#include "platform/screen_grid.h"
