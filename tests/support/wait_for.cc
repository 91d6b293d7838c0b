/*
 * Pauses and polls a file once a millisecond, so that a test can follow another program's
 * progress.
 */
#include "support/wait_for.h"

#include <time.h>

#include "support/temp_dir.h"

void SleepMicroseconds(long microseconds) {
  struct timespec pause = {microseconds / 1000000, (microseconds % 1000000) * 1000};
  // nanosleep stores the unslept rest in pause, so an interrupted sleep resumes with that.
  while (nanosleep(&pause, &pause) != 0) {
  }
}

bool WaitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 5000; ++i) {
    if (FileExists(path) && ReadFile(path).find(text) != std::string::npos) return true;
    SleepMicroseconds(1000);
  }
  return false;
}
