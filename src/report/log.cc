#include "report/log.h"

int LogActive = 0;

int DetectLogOutput() { return 0; }
void WriteLogStartLine() {}
void LogPrint(const char*, ...) {}
void LogFlush() {}
void FormatDateText(const ClockReading&, char* out) { out[0] = '\0'; }
