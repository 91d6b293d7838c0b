#pragma once

// The console's 16 colours, as the foreground bits (0-3) of TextAttribute
// take them; SetTextColor adds the blink bit 0x80 when it is given.
enum PaletteColor {
  Black = 0,
  Blue = 1,
  Green = 2,
  Cyan = 3,
  Red = 4,
  Magenta = 5,
  Brown = 6,
  LightGray = 7,
  DarkGray = 8,
  LightBlue = 9,
  LightGreen = 10,
  LightCyan = 11,
  LightRed = 12,
  LightMagenta = 13,
  Yellow = 14,
  White = 15,
};

// The colour of plain text, which every line returns to.
constexpr int NormalColor = LightGray;
