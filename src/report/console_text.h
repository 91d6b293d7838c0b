#pragma once

// A host name (UTF-8) as console text: each character as its code page 437
// byte, '?' where the code page lacks it or the bytes are not UTF-8. The
// console's control bytes (bell, backspace, line feed, carriage return)
// never come out of a name. Writes at most size bytes with the NUL and
// returns out.
const char* ConsoleNameText(const char* name, char* out, int size);
