#pragma once

#include "platform/screen.h"

// The colour console on a cell screen. Every write reads the cursor
// first and sets it at the end; bytes are written under these rules:
// 7 beeps, 8 steps back within the row without erasing, 10 goes down one
// row keeping the column, 13 goes to column 1, every other byte is shown
// as its code page 437 glyph. The row wraps right after the last column;
// going below the last row scrolls the screen up with a blank row in
// TextAttribute.

// Bits 0-3 foreground, 4-6 background, 7 blink.
extern unsigned char TextAttribute;

// Picks the screen (the terminal on standard error, else the transcript)
// and takes the first TextAttribute from it. Runs once, first thing.
void ConsoleStartup();
// The same on a given screen; tests pass a grid (nullptr: no screen, every
// write is dropped).
void ConsoleStartupOn(Screen* screen);
// Makes the next ConsoleStartup take this screen instead of picking one,
// so a test can run the whole program onto a grid. nullptr undoes it.
void UseScreen(Screen* screen);
// Writes out what is pending and leaves the screen as it was found.
void ConsoleFinish();

void ConsoleWrite(const char* bytes, int count);
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Keeps the background bits; takes foreground and blink from colour.
void SetTextColor(int colour);
void ClearToLineEnd();
// A target outside the screen is ignored.
void MoveCursor(int column, int row);
int CursorRow();
