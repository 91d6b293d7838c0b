#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "platform/keyboard.h"

namespace {

// The flags the signal handlers set. A handler runs on whichever thread
// the signal finds, a worker of a parallel walk too: lock-free atomics are
// what a handler may share with the other threads.
std::atomic<int> stop_signalled{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Where the terminal signals input (SIGIO), the poll after every directory
// entry is a look at this flag, and the terminal is asked only after a
// signal. It starts set, so the first poll sees a key typed ahead.
std::atomic<int> input_signalled{1};
bool input_by_signal = false;

// The terminal and its saved settings: process-wide, as every way out
// (the orderly end, atexit) puts them back.
int terminal = -1;
bool terminal_taken = false;
struct termios saved_settings;

// Bytes read past a key, for the next ReadKey: the one keyboard's.
constexpr int PushBackSize = 64;
char pushed_back[PushBackSize];
int pushed_back_count = 0;

// Each keeps errno as the interrupted code left it.
void OnStopSignal(int) {
  int saved_errno = errno;
  stop_signalled.store(1);
  errno = saved_errno;
}

void OnInputSignal(int) {
  int saved_errno = errno;
  input_signalled.store(1);
  errno = saved_errno;
}

void WatchInputBySignal() {
#if defined(O_ASYNC) && defined(F_SETOWN) && defined(SIGIO)
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInputSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGIO, &action, nullptr) != 0) return;
  int flags = fcntl(terminal, F_GETFL);
  if (flags < 0 || fcntl(terminal, F_SETOWN, getpid()) != 0 ||
      fcntl(terminal, F_SETFL, flags | O_ASYNC) != 0) {
    return;
  }
  input_by_signal = true;
#endif
}

void StopWatchingInput() {
#if defined(O_ASYNC)
  // The handler stays: a signal already on its way must not end the program.
  if (input_by_signal) {
    int flags = fcntl(terminal, F_GETFL);
    if (flags >= 0) fcntl(terminal, F_SETFL, flags & ~O_ASYNC);
    input_by_signal = false;
  }
#endif
}

// Ctrl+C, SIGTERM and SIGHUP only set the flag that the walk polls. A
// signal that the program was started with ignored (nohup, a background
// job of a plain shell) stays ignored; one that arrives blocked is let in.
void InstallStopSignals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN &&
        signal_number != SIGTERM) {
      continue;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
    sigaddset(&stop_signals, signal_number);
  }
  sigprocmask(SIG_UNBLOCK, &stop_signals, nullptr);
}

void TakeTerminal() {
  int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return;
  // A program in the background would be stopped by touching the
  // terminal's settings; it leaves them alone and polls no key.
  if (!isatty(descriptor) || tcgetpgrp(descriptor) != getpgrp() ||
      tcgetattr(descriptor, &saved_settings) != 0) {
    close(descriptor);
    return;
  }
  struct termios settings = saved_settings;
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // TCSANOW keeps keys typed ahead of the run.
  if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
    close(descriptor);
    return;
  }
  terminal = descriptor;
  terminal_taken = true;
  WatchInputBySignal();
}

bool PollTerminal() {
  struct pollfd wait_for = {terminal, POLLIN, 0};
  return poll(&wait_for, 1, 0) > 0 && (wait_for.revents & POLLIN) != 0;
}

bool TerminalHasInput() {
  if (terminal < 0) return false;
  if (!input_by_signal) return PollTerminal();
  if (input_signalled == 0) return false;
  // The terminal also signals when its output drains; only a look tells.
  // Clearing first lets a key that arrives during the look set it again.
  input_signalled = 0;
  if (!PollTerminal()) return false;
  input_signalled = 1;
  return true;
}

struct PosixKeyboardSource : Keyboard {
  bool KeyWaiting() override {
    return stop_signalled != 0 || pushed_back_count > 0 || TerminalHasInput();
  }

  int ReadKey() override {
    int key = -1;
    if (pushed_back_count > 0) {
      key = static_cast<unsigned char>(pushed_back[0]);
      pushed_back_count = 0;
    }
    if (TerminalHasInput()) {
      // One read takes the whole keystroke, a multi-byte key included.
      char bytes[32];
      ssize_t got = read(terminal, bytes, sizeof bytes);
      if (got > 0 && key < 0) key = static_cast<unsigned char>(bytes[0]);
    }
    input_signalled = 1;  // more may have come; the next poll looks
    return key;
  }
};

// The host's keyboard, or the double a test puts in (UseKeyboard): one
// for the whole process.
PosixKeyboardSource posix_keyboard;
Keyboard* current_keyboard = &posix_keyboard;

}  // namespace

void KeyboardStart() {
  InstallStopSignals();
  if (terminal < 0) TakeTerminal();
  // Once for the process, however often the keyboard starts.
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit(KeyboardRestore);
  }
}

void KeyboardRestore() {
  StopWatchingInput();
  if (terminal_taken) {
    tcsetattr(terminal, TCSANOW, &saved_settings);
    terminal_taken = false;
  }
}

void KeyboardPushBack(const char* bytes, int count) {
  for (int i = 0; i < count && pushed_back_count < PushBackSize; ++i) {
    pushed_back[pushed_back_count++] = bytes[i];
  }
}

int KeyboardTerminal() { return terminal; }

Keyboard& HostKeyboard() { return posix_keyboard; }
Keyboard& CurrentKeyboard() { return *current_keyboard; }
void UseKeyboard(Keyboard* keyboard) { current_keyboard = keyboard ? keyboard : &posix_keyboard; }
