#pragma once

// The walk's progress on the console, in yellow, over the cursor's row
// (no log copy); both clear the rest of the row and leave the colour at
// NormalColor.

// "\rProcessed: N" with RunCounters.BrandedCount; shown without /V every
// few archives branded.
void ShowProgress();
// "\rProcessed: N. Scanning: " and the directory as console text; shown
// with /V as the walk enters a directory.
void ShowScanning(const char* directory);
