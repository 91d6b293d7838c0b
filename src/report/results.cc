#include "report/results.h"

RunCountersRecord RunCounters;

const char* ResultText(int) { return ""; }
int ResultColor(int) { return 7; }
const char* DisplayName(const char* full_path) { return full_path; }
void ReportResult(int, const char*) {}
