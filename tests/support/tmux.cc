/*
 * Writes the script to a file, starts it in a private tmux server and polls the pane title until
 * the end marker appears; finished_ stays false if the start fails or the polls run out.
 */
#include "support/tmux.h"

#include <unistd.h>

namespace {

constexpr const char* DoneTitle = "kestovan-pane-done";
constexpr int PollMilliseconds = 20;
// With 20 ms between polls, at least 20 seconds pass before giving up.
constexpr int MostPolls = 1000;

}  // namespace

bool HaveTmux() { return RunShell("command -v tmux >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(int columns, int rows, const std::string& script) {
  std::string script_path = dir_ / "pane.sh";
  // The closing sleep keeps the pane alive, so Capture still has something to read.
  WriteFile(script_path,
            script + "\nprintf '\\033]2;" + DoneTitle + "\\033\\\\'\nexec sleep 120\n");
  tmux_ = "env -u TMUX tmux -u -f /dev/null -S " + ShellQuote(dir_ / "tmux.sock");
  int started = RunShell(tmux_ + " new-session -d -x " + std::to_string(columns) + " -y " +
                         std::to_string(rows) + " " + ShellQuote("sh " + ShellQuote(script_path)));
  if (started != 0) return;
  for (int poll = 0; poll < MostPolls && !finished_; ++poll) {
    finished_ =
        ShellOutput(tmux_ + " display-message -p '#{pane_title}'") == std::string(DoneTitle) + "\n";
    if (!finished_) usleep(PollMilliseconds * 1000);
  }
}

TmuxPane::~TmuxPane() { RunShell(tmux_ + " kill-server >/dev/null 2>&1"); }

std::string TmuxPane::Capture(bool escapes) {
  return ShellOutput(tmux_ + " capture-pane -p" + (escapes ? " -e" : ""));
}
