#pragma once

#include <cstdint>

#include "brand/brand_result.h"

struct RunCountersRecord {
  int32_t BrandedCount = 0;
  int64_t BrandedKilobytes = 0;
  int32_t ProblemCount = 0;     // results 2 and 4
  int32_t OtherErrorCount = 0;  // results 1, 3 and 5
  int32_t AbortRequested = 0;
};
extern RunCountersRecord RunCounters;

const char* ResultText(int result);
int ResultColor(int result);
// The full path after its first '/'.
const char* DisplayName(const char* full_path);

// Shows the result line when it is due (every result but 0, and 0 too with
// /V), writes its log copy and counts a failure.
void ReportResult(int result, const char* full_path);
