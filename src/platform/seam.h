#pragma once

#include <cstdint>

// The one place that every file, directory and registry call of the platform
// layer passes before it acts. It counts the calls and lets a test make the
// N-th call fail with a chosen error, or end the process right there as a
// power loss would, so that every failure path of a run can be tried in turn.
// Tests ask for it through the environment of the process they start:
//   QUORVEL_FAULT_AT=N        the N-th call (counted from 1) is the one;
//                             N,M: the N-th and the M-th both
//   QUORVEL_FAULT_ERROR=KIND  eio, enospc or eacces: that call fails so;
//                             crash: the process ends at once, nothing run
//   QUORVEL_FAULT_COUNT=PATH  the number of calls made is written there at exit
//   QUORVEL_FAULT_TRACE=PATH  one line per call: number, operation, path
// Without them every call simply proceeds.
namespace os {

// Counts one call of operation on path; 0 to go on, else the Win32 error the
// call must fail with (errno is then set to the C runtime's match as well).
// Never returns when the test asked for a crash at this call.
uint32_t SeamEnter(const char* operation, const char* path);

// The number of calls counted so far in this process.
uint64_t SeamCalls();

// From now on every platform call that would change something (a file, a
// directory, the registry, a service, the product's lock, a process to run)
// reports success without acting, and streams opened for writing take their
// data nowhere; reading stays real. A preview runs the whole removal so.
void SeamWithholdChanges();

// Ends the withholding: for the run's own result, written once its work is
// over and nothing else will change.
void SeamResumeChanges();

// True once SeamWithholdChanges has been called, until SeamResumeChanges.
bool SeamWithholding();

}  // namespace os
