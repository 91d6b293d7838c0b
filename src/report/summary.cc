#include "report/summary.h"

void PrintSummary(int) {}
