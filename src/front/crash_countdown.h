#pragma once

// The hidden options -! and -/: from this call on, the extraction that brings
// the run's SegvCountdown or Div0Countdown to zero raises SIGSEGV or SIGFPE
// there, as a crash would, after a line naming it; the run's handler then
// undoes the journal. A countdown of 0 never fires.
void InstallCrashCountdown();
