#pragma once

// The one-line notice in the banner box (at most 71 characters).
extern const char StartupNotice[];

// The two-part error line: "ERROR:" and the message in light red, the
// detail in white, and its copy in the action log. Returns 1.
int ReportError(const char* message, const char* detail);
// Text whose bytes from 0xF0 up switch the colour to 255 minus the byte;
// every other byte is shown. Ends in colour 7.
void PrintColorCoded(const char* text);
// The start-up banner box.
void ShowBanner();
