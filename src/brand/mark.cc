#include "brand/mark.h"

#include "platform/files.h"
#include "platform/limits.h"
#include "run/settings.h"

namespace {

// StartPath + ProbeFileName into path; false when it does not fit.
bool FormProbePath(char* path, int size) {
  int at = 0;
  for (int i = 0; i < PathBufferSize && RunSettings.StartPath[i] != '\0'; ++i) {
    if (at + 1 >= size) return false;
    path[at++] = RunSettings.StartPath[i];
  }
  for (const char* c = ProbeFileName; *c != '\0'; ++c) {
    if (at + 1 >= size) return false;
    path[at++] = *c;
  }
  path[at] = '\0';
  return true;
}

}  // namespace

bool IsMarked(uint16_t time) {
  return time == 0 || (time & TwoSecondsMask) == TwoSecondsMask;
}

uint16_t MarkTime(uint16_t time) {
  if (RunSettings.NoTimeStamp) return time;
  if (RunSettings.OldTimeStamp) return 0;
  return static_cast<uint16_t>(time | TwoSecondsMask);
}

void ProbeMarkKept() {
  char path[PathBufferSize];
  if (!FormProbePath(path, sizeof path)) {
    RunSettings.OldTimeStamp = 1;
    return;
  }
  // Lets a left-over read-only probe file be emptied; a link is left alone.
  (void)SetPathAttributes(path, 0);
  uint16_t date = 0;
  uint16_t time = 0;
  FileHandle probe = CreateFile(path);
  if (probe != NoFile) {
    (void)SetWriteStamp(probe, 0, TwoSecondsMask);
    // A failed read leaves time at 0, which counts as not kept.
    (void)GetWriteStamp(probe, &date, &time);
    (void)CloseFile(probe);
  }
  if (time != TwoSecondsMask) RunSettings.OldTimeStamp = 1;
  // Also removes a link or a left-over file that the create refused.
  (void)DeleteFile(path);
}
