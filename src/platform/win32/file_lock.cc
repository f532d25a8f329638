#include "platform/file_lock.h"

#include "platform/system_calls.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {

namespace system {

uint32_t LockFileExclusive(const char* path) {
  // Shared for reading and writing, so that the record a run keeps in the
  // file can be written and read beside the lock; kept open for the life of
  // the process, since closing it gives the lock up.
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  // One byte far past any content: the lock never stands in the way of
  // reading or rewriting the file itself.
  OVERLAPPED at = {};
  at.OffsetHigh = 0x7FFFFFFF;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return 0;
  }
  uint32_t error = GetLastError();
  CloseHandle(file);
  // Windows says the range is locked in more than one way (Wine: 212).
  bool held = error == ERROR_LOCK_VIOLATION || error == ERROR_LOCKED || error == ERROR_IO_PENDING;
  return held ? os::ERROR_LOCK_HELD : error;
}

}  // namespace system

void AddFileLockCalls(PlatformCalls* calls) {
  calls->LockFileExclusive = system::LockFileExclusive;
}

}  // namespace os
