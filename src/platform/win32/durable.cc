#include "platform/durable.h"

#include "platform/files.h"
#include "platform/win32/root_place.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {

namespace system {

uint32_t ReplaceFileDurably(const char* source, const char* target) {
  std::wstring from, to;
  if (uint32_t error = LongPath(source, &from)) return error;
  if (uint32_t error = LongPath(target, &to)) return error;
  bool beneath = false;
  if (uint32_t error = CheckWayBeneathRoot(from, &beneath)) return error;
  if (uint32_t error = CheckWayBeneathRoot(to, &beneath)) return error;
  // No sharing: the open fails while another handle reads or writes the file. Write access is
  // needed for FlushFileBuffers.
  HANDLE file = CreateFileW(from.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  BOOL flushed = FlushFileBuffers(file);
  // Read before CloseHandle, which could replace the thread's last error.
  uint32_t error = flushed ? 0 : GetLastError();
  // The handle must be closed before the move: it doesn't share delete access, so the rename would
  // fail.
  CloseHandle(file);
  if (error != 0) return error;
  // WRITE_THROUGH makes the call return only once the rename is on disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return GetLastError();
  }
  return 0;
}

// The file system keeps a directory's entries by itself.
uint32_t SyncDirectory(const char*) { return 0; }

uint32_t SyncFileSystem(const char*) { return ERROR_UNSUPPORTED; }

bool SurvivesRestart(const char*) { return true; }

}  // namespace system

}  // namespace os
