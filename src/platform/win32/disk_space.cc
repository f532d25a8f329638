#include "platform/disk_space.h"

#include <cwctype>
#include <string>

#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace system {

uint32_t FreeDiskSpace(const char* path, uint64_t* bytes) {
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  // A network share's name must end in a backslash for this call.
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return GetLastError();
  *bytes = available.QuadPart;
  return 0;
}

uint32_t VolumeOf(const char* path, uint64_t* volume) {
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  wchar_t root[MAX_PATH + 1];
  if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return GetLastError();
  // The mount point names the volume; its serial number is not always to be
  // had (Wine's drives that map a Unix directory have none).
  uint64_t hash = 14695981039346656037ull;
  for (const wchar_t* c = root; *c; ++c) hash = (hash ^ uint64_t(towlower(*c))) * 1099511628211ull;
  *volume = hash;
  return 0;
}

// Opening the directory for adding and removing entries asks its DACL and
// the volume without creating anything.
uint32_t CanWriteDirectory(const char* path) {
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  HANDLE dir = CreateFileW(wide.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(dir);
  return 0;
}

}  // namespace system

}  // namespace os
