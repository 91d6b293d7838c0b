#pragma once

// 1 once a key press or a stop signal has been seen: the walk and the undo
// set it where they poll the keyboard and end after the archive in hand.
// Signals never write it; they only make the keyboard report a key. It is
// never cleared during a run. Process-wide: the one run's stop, which
// every loop that polls the keyboard ends on.
extern int AbortRequested;
