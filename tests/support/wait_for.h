#pragma once

#include <string>

// Sleeps for the given microseconds, also across a signal.
void SleepMicroseconds(long microseconds);
// Waits up to five seconds until the file at path holds text (a program
// is far enough along): true when it does.
bool WaitForText(const std::string& path, const std::string& text);
