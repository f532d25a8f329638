#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Timing one child process from the outside.

// What one child process took: wall time, CPU time (user and system, its own
// and that of every process it waited for) and peak resident memory.
struct Usage {
  double seconds = 0, cpu = 0, peakMb = 0;
  bool ok = false;
};

// Runs argv in dir with TMP=tmp, its output on /dev/null (onTerminal: its
// standard streams on a pseudo-terminal of 80 columns, what it shows
// dropped), and waits for it; a failure is named on stderr. The kernel
// carries the high-water mark of the memory a process leaves at exec into its
// peak, so the peak starts from this benchmark's resident size (at most
// OwnPeakMb).
Usage Spawn(const std::vector<std::string>& argv, const std::filesystem::path& dir,
            const std::filesystem::path& tmp, bool onTerminal = false);

// This process's own peak resident memory.
double OwnPeakMb();

// The system's load average over the last minute.
double LoadAverage();

// From now on Ctrl-C and SIGTERM only note that the benchmark is to stop, so
// that it ends after the child it waits for, removing what it generated.
void CatchInterrupts();

// Whether Ctrl-C or SIGTERM came.
bool Interrupted();

// Whether a program of that name is on PATH.
bool HaveProgram(const char* name);
