// The Windows half of HoldFile. The handles are never closed: the file stays
// held until the process ends.
#ifdef _WIN32

#include "hold.h"
#include "platform/win32/windows_gate.h"

namespace {

// Reads GetLastError itself, so call it straight after the call that failed; another Windows call
// in between may replace the code.
std::string Failure(const std::string& what, const std::string& path) {
  return what + " " + path + " failed with win32 error " + std::to_string(GetLastError());
}

// Share mode 0 works both ways: later opens for reading, writing or deleting fail with a sharing
// violation, and this open itself fails while another such handle exists.
HANDLE OpenExclusive(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

bool MapFile(const std::string& path, std::string* error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = Failure("opening", path);
    return false;
  }
  // Zero sizes mean the file's current length, so an empty file can't be mapped and ends in the
  // "mapping" failure below.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr || MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) == nullptr) {
    *error = Failure("mapping", path);
    return false;
  }
  return true;
}

}  // namespace

bool HoldFile(const std::string& mode, const std::string& path, std::string* error) {
  if (mode == "open") {
    if (OpenExclusive(path) != INVALID_HANDLE_VALUE) return true;
    *error = Failure("opening", path);
    return false;
  }
  if (mode == "load") {
    // Loading a DLL also runs its entry point in this process.
    if (LoadLibraryA(path.c_str()) != nullptr) return true;
    *error = Failure("loading", path);
    return false;
  }
  if (mode == "map") return MapFile(path, error);
  *error = "unknown mode " + mode;
  return false;
}

#endif  // _WIN32
