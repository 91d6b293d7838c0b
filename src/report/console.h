#pragma once

#include "platform/compiler.h"
#include "platform/limits.h"
#include "platform/screen.h"

// The colour console on a cell screen. Every write reads the cursor
// first and sets it at the end; bytes are written under these rules:
// 7 beeps, 8 steps back within the row without erasing, 10 goes down one
// row keeping the column, 13 goes to column 1, every other byte is shown
// as its code page 437 glyph. The row wraps right after the last column;
// going below the last row scrolls the screen up with a blank row in
// TextAttribute. Consecutive shown bytes reach the screen as one run.

// The bytes the console acts on instead of showing them.
constexpr unsigned char BellByte = 7;
constexpr unsigned char BackspaceByte = 8;
constexpr unsigned char LineFeedByte = 10;
constexpr unsigned char CarriageReturnByte = 13;
constexpr bool IsConsoleControlByte(int byte) {
  return byte == BellByte || byte == BackspaceByte || byte == LineFeedByte ||
         byte == CarriageReturnByte;
}

// Bits 0-3 foreground, 4-6 background, 7 blink. The console's, one per
// process as the console is.
extern unsigned char TextAttribute;

// Room for the longest line the program formats: a full path and the
// text around it. Longer texts (the comment) go through ConsoleWrite.
constexpr int ConsolePrintBufferSize = PathBufferSize + 512;

// Picks the screen (the one given to UseScreen, else the terminal on
// standard error, else the transcript) and takes the screen size and the
// first TextAttribute from it: the attribute under the cursor without its
// blink bit, or 7 when it cannot be read. Runs once, first thing.
void ConsoleStartup();
// The same on a given screen; tests pass a grid (nullptr: no screen, an
// 80 x 25 console whose writes are dropped, TextAttribute 7).
void ConsoleStartupOn(Screen* screen);
// Makes every later ConsoleStartup take this screen instead of picking
// one, so a test can run the whole program onto a grid. nullptr undoes it.
void UseScreen(Screen* screen);
// Writes out what is pending and leaves the screen as it was found; later
// writes are dropped until the next start-up.
void ConsoleFinish();

void ConsoleWrite(const char* bytes, int count);
// Formats like printf into a line of ConsolePrintBufferSize bytes and
// writes it; a longer result is cut after ConsolePrintBufferSize - 1
// bytes. A line the caller assembles itself goes in as the value of "%s",
// never as the format.
void ConsolePrint(const char* format, ...) KESTOVAN_PRINTF(1, 2);
// Keeps the background bits; takes foreground and blink from colour.
void SetTextColor(int color);
// Blanks the cursor's row from the cursor to the last column in
// TextAttribute; the cursor stays.
void ClearToLineEnd();
// Between ConsoleHold and ConsoleRelease the writes are kept in the
// screen and reach the device together at the release, so a line made of
// several writes costs one device write. Holds nest.
void ConsoleHold();
void ConsoleRelease();
// A target outside the screen is ignored.
void MoveCursor(int column, int row);
// The cursor's row (1 when there is no screen).
int CursorRow();
