#pragma once

#include <cstdint>

// One status line on standard error that overwrites itself, shown only when
// standard error is a console, drawn at most ten times a second and cut to
// the console's width: what the run is doing now, e.g.
// "[120/300] components · 1.2 GB · c87". On a file or a pipe nothing is
// written, so logs and scripts see exactly the lines they saw before.
// The console lines of LogPrint clear it first and it comes back with the
// next update.

// Decides, once, whether the line is shown; call before the first update.
void ProgressStart();

// The pass over a bundle's components: done of total, bytes written so far,
// and the component at hand. checking for the check pass.
void ProgressComponents(int done, int total, const char* component, bool checking);

// Adds bytes written to the running byte count.
void ProgressBytes(uint64_t bytes);

// A wait: "waiting for service `name' to stop (40 s)".
void ProgressWaiting(const char* service, int seconds);

// Takes the line off the console (before other output, and at the end).
void ProgressClear();
