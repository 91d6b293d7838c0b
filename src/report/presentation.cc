#include "report/presentation.h"

const char StartupNotice[] = "";
int ReportError(const char*, const char*) { return 1; }
void PrintColorCoded(const char*) {}
void ShowBanner() {}
