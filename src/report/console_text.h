#pragma once

// A host name (UTF-8) as console text: each character as its code page 437
// byte, '?' where the code page lacks it or the bytes are not UTF-8 (one
// '?' per broken character). The console's control bytes (bell,
// backspace, line feed, carriage return) never come out of a name; they
// show as '?'. Any other byte, an escape byte too, is shown as its glyph.

// Converts name into out, at most size bytes with the NUL, and returns
// out. A name too long for out is cut after its last whole character.
const char* ConsoleNameText(const char* name, char* out, int size);

// Converts the whole characters of name that fit into out (at most size
// bytes with the NUL); returns how many bytes of name were used, so a
// caller can go on from there with the rest.
int ConsoleNameTextPart(const char* name, char* out, int size);
