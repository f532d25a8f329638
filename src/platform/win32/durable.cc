#include "platform/durable.h"
#include "platform/files.h"
#include "platform/seam.h"

#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {

uint32_t ReplaceFileDurably(const char* source, const char* target) {
  if (uint32_t error = SeamEnter("replace", target)) return error;
  if (SeamWithholding()) return 0;
  std::wstring from, to;
  if (uint32_t error = LongPath(source, &from)) return error;
  if (uint32_t error = LongPath(target, &to)) return error;
  HANDLE file = CreateFileW(from.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  BOOL flushed = FlushFileBuffers(file);
  uint32_t error = flushed ? 0 : GetLastError();
  CloseHandle(file);
  if (error != 0) return error;
  // WRITE_THROUGH makes the call return only once the rename is on disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return GetLastError();
  }
  return 0;
}

}  // namespace os

namespace os {

uint32_t SyncDirectory(const char* directory) { return SeamEnter("sync", directory); }

uint32_t SyncFileSystem(const char*) { return ERROR_UNSUPPORTED; }

bool SurvivesRestart(const char*) { return true; }

}  // namespace os
