/*
 * Opens no transcript screen, so OpenConsoleScreen returns null without a usable terminal.
 */
#include "platform/screen.h"

Screen* OpenTranscriptScreen(int, int, int) { return nullptr; }
