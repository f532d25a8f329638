/*
 * Reports the bytes the calling user may still use on the volume holding a path, which a quota can
 * make fewer than are free there.
 */
#include "platform/disk_space.h"

#include <string>

#include "platform/system_calls.h"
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

}  // namespace system

void AddDiskSpaceCalls(PlatformCalls* calls) { calls->FreeDiskSpace = system::FreeDiskSpace; }

}  // namespace os
