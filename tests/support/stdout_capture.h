#pragma once

#include <string>

// Points standard output (descriptor 1) at a scratch file from
// construction until Finish, so a test can read what the action log
// wrote. Finish writes out the log's buffer, puts standard output back and
// returns everything captured; check expectations after it, since the
// test framework reports failures on standard output too.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::string Finish();

 private:
  int saved_ = -1;
  std::string path_;
};
