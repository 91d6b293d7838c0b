#pragma once

// The last error of the host's calls on this thread (errno on POSIX,
// GetLastError on Windows) as the system words it, for a log line. The
// text lasts until the next call.
const char* LastErrorText();
