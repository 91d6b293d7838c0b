/*
 * Runs a program on a pseudo-terminal whose master end the test holds. Start opens the pair, sets
 * modes and size, types ahead and launches the program on the slave's path through StartProgram.
 * Output then gathers in output_ through Drain, which both waits call in a loop until the exit,
 * the wanted text or the deadline. Drain also plays the terminal's part by answering cursor
 * queries. After WaitForExit pid_ is -1, so Signal and WaitForOutput return false.
 */
#include "support/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "support/run_program.h"

namespace {

// Monotonic, so setting the host's clock does not move a deadline.
double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

PtyProcess::~PtyProcess() {
  if (pid_ > 0) {
    // SIGKILL can't be caught or blocked, so the waitpid after it ends and leaves no zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

bool PtyProcess::Start(const std::vector<std::string>& args, const PtyOptions& options) {
  answer_cursor_queries_ = options.answer_cursor_queries;
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, and O_CLOEXEC
  // keeps this descriptor out of the started program.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  const char* slave_name = ptsname(master_);
  if (slave_name == nullptr) return false;
  // Copied at once, as ptsname may return a static buffer that a later call overwrites.
  std::string slave_path = slave_name;
  slave_ = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return false;

  struct termios settings;
  if (tcgetattr(slave_, &settings) != 0) return false;
  if (options.raw) {
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // A read returns as soon as one byte is there, with no timer.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
  } else {
    settings.c_lflag |= ICANON | ECHO;
  }
  if (tcsetattr(slave_, TCSANOW, &settings) != 0) return false;
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  ioctl(slave_, TIOCSWINSZ, &size);
  if (!options.type_ahead.empty()) Type(options.type_ahead);

  LaunchOptions launch;
  launch.directory = options.directory;
  launch.extra_environment = options.extra_environment;
  launch.terminal_path = slave_path;
  launch.out_path = options.stdout_path;
  launch.err_path = options.stderr_path;
  // The signals are blocked before the start, so one sent right after it
  // stays pending until the program lets it in.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal_number : options.blocked_signals) sigaddset(&blocked, signal_number);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  pid_ = StartProgram(args, launch);
  // The child took the blocked mask over at the fork; the test gets its own back.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return pid_ > 0;
}

bool PtyProcess::Signal(int signal_number) { return pid_ > 0 && kill(pid_, signal_number) == 0; }

void PtyProcess::Type(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again and a partial one continued; other failures drop the
    // rest silently.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

void PtyProcess::Drain(int wait_milliseconds) {
  struct pollfd wait_for = {master_, POLLIN, 0};
  while (poll(&wait_for, 1, wait_milliseconds) > 0 && (wait_for.revents & POLLIN) != 0) {
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return;
    output_.append(buffer, static_cast<size_t>(got));
    // Only the first poll waits. Further rounds take what is already there, so a quiet program
    // costs one wait at most.
    wait_milliseconds = 0;
  }
  if (!answer_cursor_queries_) return;
  for (;;) {
    // The search covers all output gathered, so a query split between two reads is found once
    // complete. Moving 4 bytes on, past ESC [ 6 n, answers each query once.
    size_t query = output_.find("\x1b[6n", answered_up_to_);
    if (query == std::string::npos) return;
    answered_up_to_ = query + 4;
    Type("\x1b[1;1R");
  }
}

int PtyProcess::WaitForExit(int timeout_seconds) {
  if (pid_ <= 0) return -1;
  double deadline = Now() + timeout_seconds;
  int status = 0;
  for (;;) {
    // Draining between the checks keeps the program from blocking on a full terminal buffer and
    // never exiting.
    Drain(20);
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
  }
  // The process is reaped and its number may be reused, so the destructor must not signal it. The
  // last Drain fetches what was written just before the exit.
  pid_ = -1;
  Drain(0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool PtyProcess::WaitForOutput(const std::string& text, int timeout_seconds) {
  if (pid_ <= 0) return false;
  double deadline = Now() + timeout_seconds;
  while (output_.find(text) == std::string::npos) {
    // Zeroed because waitid with WNOHANG also returns 0 while the program runs. WNOWAIT leaves an
    // ended program to be reaped by WaitForExit.
    siginfo_t ended = {};
    bool exited =
        waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid_;
    if (Now() > deadline || exited) {
      Drain(0);
      return output_.find(text) != std::string::npos;
    }
    Drain(20);
  }
  return true;
}

int PtyProcess::UnreadInput() const {
  int count = 0;
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &count) != 0) return -1;
  return count;
}

bool PtyProcess::TerminalSettings(struct termios* settings) const {
  return slave_ >= 0 && tcgetattr(slave_, settings) == 0;
}

// Drops ESC [ sequences up to their final byte, 0x40 to 0x7E: in ESC [ 3 1 m the inner loop stops
// at m and the outer one steps over it. An ESC at the very end is dropped alone.
std::string StripEscapes(const std::string& terminal_output) {
  std::string text;
  for (size_t i = 0; i < terminal_output.size(); ++i) {
    char c = terminal_output[i];
    if (c != '\x1b') {
      text.push_back(c);
      continue;
    }
    if (i + 1 < terminal_output.size() && terminal_output[i + 1] == '[') {
      i += 2;
      while (i < terminal_output.size() &&
             !(terminal_output[i] >= 0x40 && terminal_output[i] <= 0x7E)) {
        ++i;
      }
    } else if (i + 1 < terminal_output.size()) {
      ++i;  // a two-byte sequence
    }
  }
  return text;
}
