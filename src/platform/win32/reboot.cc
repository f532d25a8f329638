#include "platform/reboot.h"
#include "platform/seam.h"

#include "platform/files.h"
#include "platform/win32/windows_gate.h"

namespace os {

uint32_t ScheduleDeleteAtReboot(const char* path) {
  if (uint32_t error = SeamEnter("schedule", path)) return error;
  if (!path || !*path) return ERROR_NO_FILE;
  return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_NONE : GetLastError();
}

uint32_t ScheduleRenameAtReboot(const char* from, const char* to) {
  if (uint32_t error = SeamEnter("schedule", from)) return error;
  if (!from || !*from || !to || !*to) return ERROR_NO_FILE;
  return MoveFileExA(from, to, MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_NONE : GetLastError();
}

uint32_t RunPendingOperations(std::vector<PendingOperation>* done) {
  done->clear();
  return ERROR_NOT_SUPPORTED;
}

}  // namespace os
