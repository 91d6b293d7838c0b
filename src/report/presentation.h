#pragma once

// The one-line notice in the banner box (at most 71 characters).
extern const char StartupNotice[];

// The two-part error line on a fresh row: "ERROR:", the message and a
// space in light red, the detail in white, then the line end; colour 7
// after it. Message and detail are shown as console text (host names may
// be UTF-8); the action log, when active, gets their bytes unchanged.
// Returns 1, for the caller's error count.
int ReportError(const char* message, const char* detail);
// ReportError with the detail "NAME (REASON)": a name and what the host
// said about it. Returns 1.
int ReportErrorBecause(const char* message, const char* name, const char* reason);
// Text whose bytes from 0xF0 up switch the colour to 255 minus the byte
// (0xF0 white, 0xF1 yellow, 0xF4 light cyan, 0xF8 light grey); every
// other byte is shown. Ends in colour 7.
void PrintColorCoded(const char* text);
// The start-up banner: a 74-column box of four rows in cyan, beginning on
// the row below the cursor, with the product name and version and the
// notice in white. Ends after the bottom-right corner, in colour 7.
void ShowBanner();
