#pragma once

#include <string>
#include <vector>

// The lines of an action log from the run's header on (the line that
// begins "Processing", "Reprocessing", "Stripping", "Listing" or "Dry
// run:"), without line ends or blank lines, the summary's time and rates
// written "in T seconds. [R]" so that two runs compare.
std::vector<std::string> RunLogLines(const std::string& log);
