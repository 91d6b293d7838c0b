#pragma once

#include <string>
#include <vector>

// The pieces of text between the ends, in order; an empty last piece (text
// finishing on an end) is left out: "a\nb" and "a\nb\n" both give a and b.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\n");

// The lines of text that a '\n' finishes; a last unfinished piece is left
// out.
std::vector<std::string> CompleteLines(const std::string& text);
