#pragma once

// The keyboard: the controlling terminal, when the program has one in the
// foreground, and the stop signals (Ctrl+C, SIGTERM, SIGHUP), which count
// as a key press. Without a terminal no key is ever waiting.

struct Keyboard {
  virtual ~Keyboard() = default;
  // True when a keystroke is waiting or a stop signal arrived. The key
  // stays waiting.
  virtual bool KeyWaiting() = 0;
  // Takes one waiting keystroke without waiting for one: its first byte,
  // or -1 when none is waiting.
  virtual int ReadKey() = 0;
};

// Takes the terminal (non-canonical, no echo) and installs the stop
// signals. KeyboardRestore gives the terminal its settings back; it runs
// on every way out of the program and may be called more than once.
void KeyboardStart();
void KeyboardRestore();

// Bytes that arrived on the terminal before the keyboard was asked (for
// example while the console asked the terminal where its cursor is) are
// handed back here and count as a waiting key.
void KeyboardPushBack(const char* bytes, int count);

// The controlling terminal's descriptor while the keyboard holds it, or -1.
int KeyboardTerminal();

// The host's keyboard, the one in use, and a test's stand-in (nullptr puts
// the host's back).
Keyboard& HostKeyboard();
Keyboard& CurrentKeyboard();
void UseKeyboard(Keyboard* keyboard);

inline bool KeyWaiting() { return CurrentKeyboard().KeyWaiting(); }
inline int ReadKey() { return CurrentKeyboard().ReadKey(); }
