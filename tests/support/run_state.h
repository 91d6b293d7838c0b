#pragma once

// Puts every process-wide record of the program back to its start value
// and the host services back to the real ones, so each test starts clean.
void ResetRunState();
