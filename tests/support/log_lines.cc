/*
 * Reduces an action log to the lines two runs can share, dropping what comes before the first
 * header line and masking the timings.
 */
#include "support/log_lines.h"

#include <regex>

#include "support/text_lines.h"

std::vector<std::string> RunLogLines(const std::string& log) {
  // Turns "in 0.12 seconds. [3 files/s 45 kb/s]" into "in T seconds. [R]".
  static const std::regex timing("in [0-9]+\\.[0-9]+ seconds\\. \\[[0-9]+ files/s [0-9]+ kb/s\\]");
  std::vector<std::string> lines;
  bool started = false;
  for (std::string line : SplitLines(log)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    while (!line.empty() && line.front() == '\r') line.erase(0, 1);
    if (line.empty()) continue;
    for (const char* header : {"Processing", "Reprocessing", "Stripping", "Listing", "Dry run:"}) {
      // rfind from position 0 matches only at the line's start. Once set, started stays set.
      if (line.rfind(header, 0) == 0) started = true;
    }
    if (started) lines.push_back(std::regex_replace(line, timing, "in T seconds. [R]"));
  }
  return lines;
}
