#include "brand/mark.h"

#include "platform/files.h"
#include "platform/limits.h"
#include "state/settings.h"

namespace {

// The names the probe tries in turn: ProbeFileName, then with a digit
// before the extension.
constexpr int ProbeNameCount = 10;

// StartPath + the probe name of the given number into path; false when it
// does not fit.
bool FormProbePath(int number, char* path, int size) {
  int at = 0;
  for (int i = 0; i < PathBufferSize && RunSettings.StartPath[i] != '\0'; ++i) {
    if (at + 1 >= size) return false;
    path[at++] = RunSettings.StartPath[i];
  }
  for (const char* c = ProbeFileName; *c != '\0'; ++c) {
    if (number > 0 && *c == '.') {
      if (at + 1 >= size) return false;
      path[at++] = static_cast<char>('0' + number);
    }
    if (at + 1 >= size) return false;
    path[at++] = *c;
  }
  path[at] = '\0';
  return true;
}

}  // namespace

bool IsMarked(uint16_t time) { return time == 0 || (time & TwoSecondsMask) == TwoSecondsMask; }

uint16_t MarkTime(uint16_t time) {
  if (RunSettings.NoTimeStamp) return time;
  if (RunSettings.OldTimeStamp) return 0;
  return static_cast<uint16_t>(time | TwoSecondsMask);
}

uint16_t UnmarkedTime(uint16_t time) {
  if (time == 0) return 1;
  if ((time & TwoSecondsMask) == TwoSecondsMask) return static_cast<uint16_t>(time - 2);
  return time;
}

void ProbeMarkKept() {
  // Only a file that the probe itself creates is stamped and deleted: a
  // name already taken, by whatever kind of entry, is passed by untouched.
  char path[PathBufferSize];
  OwnedFile probe;
  for (int number = 0; number < ProbeNameCount && !probe.IsOpen(); ++number) {
    if (!FormProbePath(number, path, sizeof path)) break;
    probe = OwnedFile(CreateProbeFile(path));
  }
  if (!probe.IsOpen()) {
    RunSettings.OldTimeStamp = 1;
    return;
  }
  uint16_t date = 0;
  uint16_t time = 0;
  (void)SetWriteStamp(probe.Get(), 0, TwoSecondsMask);
  // A failed read leaves time at 0, which counts as not kept.
  (void)GetWriteStamp(probe.Get(), &date, &time);
  // Closed before it is deleted.
  (void)probe.Close();
  if (time != TwoSecondsMask) RunSettings.OldTimeStamp = 1;
  (void)DeleteFile(path);
}
