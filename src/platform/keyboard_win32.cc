#include <stdlib.h>

#include "platform/keyboard.h"
#include "platform/windows_host.h"

namespace {

volatile LONG stop_requested = 0;

// Set once the program has ended its run, so that a close event's
// handler lets the system end the process only after the orderly end.
HANDLE run_ended = nullptr;

// The console's input buffer while the keyboard holds it, and its saved
// mode: process-wide, as every way out (the orderly end, atexit, a close
// event) puts it back.
HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;
bool mode_taken = false;

// Bytes read past a key, for the next ReadKey: the one keyboard's.
constexpr int PushBackSize = 64;
char pushed_back[PushBackSize];
int pushed_back_count = 0;

// How long a close or log-off event waits for the run to end; the
// system ends the process after about five seconds anyway.
constexpr DWORD CloseWaitMilliseconds = 4000;

// Ctrl+C and Ctrl+Break set the flag that the walk polls, like a key.
// Closing the console ends the process once the handler returns, so the
// handler waits for the run's orderly end first.
BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&stop_requested, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(&stop_requested, 1);
      if (run_ended != nullptr) WaitForSingleObject(run_ended, CloseWaitMilliseconds);
      return TRUE;
    default:
      return FALSE;
  }
}

// A press of a key that types nothing by itself (Shift, Ctrl, Alt, the
// lock keys) is no keystroke.
bool IsKeystroke(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

// True when a keystroke waits in the console's input buffer. Events that
// are no keystroke (key releases, mouse, focus, size) ahead of it are
// taken out, so they never pile up.
bool ConsoleHasKey() {
  if (console_input == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!PeekConsoleInputW(console_input, &record, 1, &count) || count == 0) return false;
    if (IsKeystroke(record)) return true;
    if (!ReadConsoleInputW(console_input, &record, 1, &count)) return false;
  }
}

struct WindowsKeyboard : Keyboard {
  bool KeyWaiting() override {
    return stop_requested != 0 || pushed_back_count > 0 || ConsoleHasKey();
  }

  // The keystroke's character as one byte; 0 for a key that has none (an
  // arrow, a function key), as the console's extended keys begin.
  int ReadKey() override {
    int key = -1;
    if (pushed_back_count > 0) {
      key = static_cast<unsigned char>(pushed_back[0]);
      pushed_back_count = 0;
    }
    if (ConsoleHasKey()) {
      INPUT_RECORD record;
      DWORD count = 0;
      if (ReadConsoleInputW(console_input, &record, 1, &count) && count == 1 && key < 0) {
        key = static_cast<int>(record.Event.KeyEvent.uChar.UnicodeChar & 0xFF);
      }
    }
    return key;
  }
};

// The host's keyboard, or the double a test puts in (UseKeyboard): one
// for the whole process.
WindowsKeyboard windows_keyboard;
Keyboard* current_keyboard = &windows_keyboard;

void TakeConsoleInput() {
  HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) {
    CloseHandle(input);
    return;
  }
  // Keys arrive one by one and unechoed; Ctrl+C stays a control event.
  DWORD wanted =
      (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  if (SetConsoleMode(input, wanted)) {
    saved_mode = mode;
    mode_taken = true;
  }
  console_input = input;
}

}  // namespace

void KeyboardStart() {
  if (run_ended == nullptr) run_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A program started with Ctrl+C ignored (start /b, a detached job)
  // keeps it so: the system then delivers no event for it.
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
  if (console_input == INVALID_HANDLE_VALUE) TakeConsoleInput();
  // Once for the process, however often the keyboard starts.
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit(KeyboardRestore);
  }
}

void KeyboardRestore() {
  if (mode_taken) {
    SetConsoleMode(console_input, saved_mode);
    mode_taken = false;
  }
  if (run_ended != nullptr) SetEvent(run_ended);
}

void KeyboardPushBack(const char* bytes, int count) {
  for (int i = 0; i < count && pushed_back_count < PushBackSize; ++i) {
    pushed_back[pushed_back_count++] = bytes[i];
  }
}

// The console screen never asks a terminal for its cursor.
int KeyboardTerminal() { return -1; }

// The host's keyboard; the name is the one the tests know.
Keyboard& HostKeyboard() { return windows_keyboard; }
Keyboard& CurrentKeyboard() { return *current_keyboard; }
void UseKeyboard(Keyboard* keyboard) { current_keyboard = keyboard ? keyboard : &windows_keyboard; }
