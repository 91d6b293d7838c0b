#pragma once

#include <string>

#include "support/temp_dir.h"

// Whether tmux is installed.
bool HaveTmux();

// A detached tmux session of a fixed size, on a server of its own, that
// runs a shell script once. The script's last act sets the pane's title;
// since the title travels in the same stream as the output, the title
// being there means every byte before it has been drawn. The server is
// killed with the pane.
class TmuxPane {
 public:
  TmuxPane(int columns, int rows, const std::string& script);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Whether the script ran to its end.
  bool finished() const { return finished_; }
  // The pane's rows; with escapes, carrying its colours as SGR sequences.
  std::string Capture(bool escapes);

 private:
  TempDir dir_;
  std::string tmux_;
  bool finished_ = false;
};
