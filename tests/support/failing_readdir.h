#pragma once

#include <string>

// A double for the POSIX directory listing at its lowest call: readdir of
// the test process itself (this file defines readdir and readdir64, which
// every listing of the process then goes through). Unarmed it hands each
// call to the C library. Armed, the listing of a directory whose path ends
// in ending delivers entries entries (".." and "." among them) and then
// fails with EIO, as a disk that breaks off a listing does. Any thread.
void FailReaddirAfter(const std::string& ending, int entries);
void StopFailingReaddir();
// The listings failed since the arming.
int FailedReaddirs();
