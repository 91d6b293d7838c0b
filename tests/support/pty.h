#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

// A program run on a fresh pseudo-terminal that becomes its controlling
// terminal, as a user's shell would start it. The terminal is put into
// non-canonical no-echo mode before anything is typed, so typed bytes are
// readable at once.
struct PtyOptions {
  std::string directory;                       // where the program runs
  std::vector<std::string> extra_environment;  // "NAME=value"; "NAME=" removes
  std::string type_ahead;                      // typed before the program starts
  std::vector<int> blocked_signals;            // blocked in the program at exec
  std::string stdout_path;                     // "" leaves standard output on the pty
  std::string stderr_path;                     // "" leaves standard error on the pty
  int columns = 80;
  int rows = 25;
  bool answer_cursor_queries = true;  // answers ESC [ 6 n with row 1, column 1
  bool raw = true;                    // false leaves canonical mode with echo
};

class PtyProcess {
 public:
  PtyProcess() = default;
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Starts args (args[0] the program's path); false when it could not.
  bool Start(const std::vector<std::string>& args, const PtyOptions& options);
  // Sends a signal to the program.
  bool Signal(int signal_number);
  // Types bytes on the terminal.
  void Type(const std::string& bytes);
  // Collects what the program writes on the terminal until it ends (or
  // timeout_seconds pass, which kills it and fails); its exit code, 128 +
  // the signal when a signal ended it, -1 on timeout.
  int WaitForExit(int timeout_seconds = 30);
  // Collects output until text appears in it: true, or false when the
  // program ended or timeout_seconds passed first.
  bool WaitForOutput(const std::string& text, int timeout_seconds = 30);
  // Everything the program wrote on the terminal so far.
  const std::string& output() const { return output_; }
  // Bytes typed on the terminal that nobody has read yet.
  int UnreadInput() const;
  // The terminal's settings as they are now; false when they cannot be read.
  bool TerminalSettings(struct termios* settings) const;
  pid_t pid() const { return pid_; }

 private:
  void Drain(int wait_milliseconds);

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept open so unread input stays countable
  bool answer_cursor_queries_ = true;
  size_t answered_up_to_ = 0;
  std::string output_;
};

// The terminal output with escape sequences taken out.
std::string StripEscapes(const std::string& terminal_output);
