/*
 * Swaps descriptor 1 itself, so stdio output and direct writes both land in the scratch file.
 * Buffers are flushed before each swap, so text goes to the side it was written for. Finish clears
 * its state, so a second call, such as the destructor's, returns an empty string.
 */
#include "support/stdout_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "report/log.h"
#include "support/temp_dir.h"

StdoutCapture::StdoutCapture() {
  // Whatever the log held before belongs to the real standard output.
  LogFlush();
  fflush(stdout);
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestovan-stdout-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int file = mkstemp(buffer.data());
  if (file < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return;
  }
  path_ = buffer.data();
  saved_ = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  close(file);
}

StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  LogFlush();
  fflush(stdout);
  // Stays -1 when no scratch file could be made, and then there is nothing to put back.
  if (saved_ >= 0) {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  if (path_.empty()) return std::string();
  std::string text = ReadFile(path_);
  unlink(path_.c_str());
  path_.clear();
  return text;
}
