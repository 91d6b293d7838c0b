#include "platform/screen.h"

Screen* OpenTerminalScreen() { return nullptr; }
