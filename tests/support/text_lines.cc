/*
 * Cuts text into pieces by searching for the separator from the end of the last one.
 */
#include "support/text_lines.h"

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t at = text.find(end, from);
    if (at == std::string::npos) at = text.size();
    lines.push_back(text.substr(from, at - from));
    from = at + end.size();
  }
  return lines;
}

std::vector<std::string> CompleteLines(const std::string& text) {
  // Without a newline, npos + 1 wraps to 0 and no line is left.
  return SplitLines(text.substr(0, text.rfind('\n') + 1));
}
