#include "report/presentation.h"

#include <stdio.h>
#include <string.h>

#include "report/colors.h"
#include "report/console.h"
#include "report/console_text.h"
#include "report/log.h"
#include "report/product.h"

const char StartupNotice[] = "Stamps one comment into every ZIP archive of a directory tree.";
static_assert(sizeof StartupNotice - 1 <= 71, "the notice ends before the box's right border");

namespace {

constexpr int ColorBox = Cyan;
constexpr int ColorErrorMessage = LightRed;
constexpr int ColorErrorDetail = White;
constexpr int ColorBannerText = White;

// Box lines: each begins with "\r\n", then a corner or side, 72 fill
// bytes and the other corner or side.
constexpr int BoxInnerWidth = 72;
constexpr int BoxLineSize = 2 + 1 + BoxInnerWidth + 1;
constexpr int BannerTextColumn = 3;

// Room for a message or detail shown at once; longer ones go in pieces.
constexpr int ShownTextSize = PathBufferSize + 256;

void PrintBoxLine(char left, char fill, char right) {
  char line[BoxLineSize];
  line[0] = '\r';
  line[1] = '\n';
  line[2] = left;
  memset(line + 3, fill, BoxInnerWidth);
  line[BoxLineSize - 1] = right;
  ConsoleWrite(line, BoxLineSize);
}

// Prints before, the console text of text, and after; in one write
// whenever the text fits the buffer.
void PrintShown(const char* before, const char* text, const char* after) {
  char shown[ShownTextSize];
  int used = ConsoleNameTextPart(text, shown, sizeof shown);
  if (text[used] == '\0') {
    ConsolePrint("%s%s%s", before, shown, after);
    return;
  }
  ConsolePrint("%s%s", before, shown);
  while (text[used] != '\0') {
    used += ConsoleNameTextPart(text + used, shown, sizeof shown);
    ConsolePrint("%s", shown);
  }
  ConsolePrint("%s", after);
}

}  // namespace

int ReportError(const char* message, const char* detail) {
  SetTextColor(ColorErrorMessage);
  PrintShown("\r\nERROR: ", message, " ");
  SetTextColor(ColorErrorDetail);
  PrintShown("", detail, "\r\n");
  SetTextColor(NormalColor);
  if (LogActive) {
    // The detail is a name or an argument as typed: its control bytes
    // never reach the log as they are.
    LogPrint("\nERROR: %s ", message);
    LogName(detail);
    LogPrint("\r\n");
  }
  return 1;
}

int ReportErrorBecause(const char* message, const char* name, const char* reason) {
  char detail[PathBufferSize + 128];
  snprintf(detail, sizeof detail, "%s (%s)", name, reason);
  return ReportError(message, detail);
}

void PrintColorCoded(const char* text) {
  // Shown bytes between colour bytes go out as one write each.
  const char* run = text;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (byte < 0xF0) continue;
    ConsoleWrite(run, static_cast<int>(p - run));
    SetTextColor(255 - byte);
    run = p + 1;
  }
  ConsoleWrite(run, static_cast<int>(p - run));
  SetTextColor(NormalColor);
}

void ShowBanner() {
  constexpr char TopLeft = '\xDA', TopRight = '\xBF', BottomLeft = '\xC0', BottomRight = '\xD9';
  constexpr char Horizontal = '\xC4', Vertical = '\xB3';
  SetTextColor(ColorBox);
  PrintBoxLine(TopLeft, Horizontal, TopRight);
  PrintBoxLine(Vertical, ' ', Vertical);
  SetTextColor(ColorBannerText);
  MoveCursor(BannerTextColumn, CursorRow());
  ConsolePrint("%s %s", ProductName, ProductVersion);
  SetTextColor(ColorBox);
  PrintBoxLine(Vertical, ' ', Vertical);
  SetTextColor(ColorBannerText);
  MoveCursor(BannerTextColumn, CursorRow());
  ConsolePrint("%s", StartupNotice);
  SetTextColor(ColorBox);
  PrintBoxLine(BottomLeft, Horizontal, BottomRight);
  SetTextColor(NormalColor);
}
