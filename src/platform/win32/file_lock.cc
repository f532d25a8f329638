#include "platform/file_lock.h"

#include <string>

#include "platform/win32/owner_only.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// Opens the lock file itself, never what a reparse point in its place leads
// to; a new one is open to its owner alone, and to the administrators and
// SYSTEM, whom every check trusts as it trusts the owner: another
// administrator's run must still take the lock.
HANDLE OpenLockFile(const std::wstring& wide) {
  OwnerOnlySecurity security;
  SECURITY_ATTRIBUTES* attributes = security.Build(true) ? security.Attributes() : nullptr;
  // Shared for reading and writing, so that the record a run keeps in the
  // file can be written and read beside the lock.
  return CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, attributes,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Why an open lock file is not one to use, or 0.
uint32_t KindError(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return GetLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_LOCK_IS_LINK;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_LOCK_NOT_FILE;
  return GetFileType(file) == FILE_TYPE_DISK ? 0 : ERROR_LOCK_NOT_FILE;
}

}  // namespace

namespace system {

uint32_t LockFileExclusive(const char* path) {
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  // Kept open for the life of the process, since closing it gives the lock up.
  HANDLE file = OpenLockFile(wide);
  if (file == INVALID_HANDLE_VALUE) {
    uint32_t error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    bool directory =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return directory ? ERROR_LOCK_NOT_FILE : error;
  }
  if (uint32_t error = KindError(file)) {
    CloseHandle(file);
    return error;
  }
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

// Windows names no holder of a byte-range lock.
std::string LockHolder(const char*) { return ""; }

}  // namespace system

}  // namespace os
