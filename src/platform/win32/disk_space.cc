#include "platform/disk_space.h"

#include <string>

#include "platform/seam.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {

uint32_t FreeDiskSpace(const char* path, uint64_t* bytes) {
  if (uint32_t error = SeamEnter("freespace", path)) return error;
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) return error;
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return GetLastError();
  *bytes = available.QuadPart;
  return 0;
}

}  // namespace os
