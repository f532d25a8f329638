#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Changes that the system carries out at the next restart, in the order they
// were scheduled: MoveFileExA(MOVEFILE_DELAY_UNTIL_REBOOT) on Windows; on Linux
// a pending-operations store in the system directory that the boot-time
// program quorvel-pending carries out. A scheduled directory is removed only
// when it is empty by then, and a rename never replaces an existing file.
namespace os {

constexpr uint32_t ERROR_NOT_SCHEDULED = 1168;  // ERROR_NOT_FOUND

// Schedules path for deletion at the next restart; 0 or the Win32 error.
uint32_t ScheduleDeleteAtReboot(const char* path);

// Schedules from to take the name to at the next restart; 0 or the Win32 error.
uint32_t ScheduleRenameAtReboot(const char* from, const char* to);

// Takes back one operation that this program scheduled: the latest one of
// exactly from and to (empty or null to: a delete), leaving every other one in
// place. 0, ERROR_NOT_SCHEDULED when no such operation is pending, or the
// error that kept the store (Windows: PendingFileRenameOperations) from being
// read or written; then nothing is changed.
uint32_t CancelScheduledOperation(const char* from, const char* to);

struct PendingOperation {
  std::string from;
  std::string to;  // empty for a delete
  uint32_t error;  // how carrying it out went: 0 or the Win32 error
};

// Carries out and empties the Linux store, in order; each operation is tried
// once and dropped, done or not, as Windows does at boot. *done receives them
// all. 0, or the error that kept the store from being read; on Windows, where
// the system does this itself, ERROR_NOT_SUPPORTED.
uint32_t RunPendingOperations(std::vector<PendingOperation>* done);

}  // namespace os
