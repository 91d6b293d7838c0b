#pragma once

// Process-wide host settings made once at start: writes to a closed pipe
// or past a file size limit fail with an error instead of ending the
// program.
void IgnoreWriteSignals();
