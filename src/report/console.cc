#include "report/console.h"

unsigned char TextAttribute = 0x07;

void ConsoleStartup() {}
void ConsoleStartupOn(Screen*) {}
void UseScreen(Screen*) {}
void ConsoleFinish() {}
void ConsoleWrite(const char*, int) {}
void ConsolePrint(const char*, ...) {}
void SetTextColor(int colour) {
  TextAttribute = static_cast<unsigned char>((TextAttribute & 0x70) | (colour & 0x8F));
}
void ClearToLineEnd() {}
void MoveCursor(int, int) {}
int CursorRow() { return 1; }
