#include "platform/tempdir.h"

#include <chrono>
#include <random>

#include "platform/win32/owner_only.h"
#include "platform/win32/root_place.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

constexpr int kAttempts = 100;

// Mixing in the process id gives processes that start at the same tick different sequences.
uint32_t Seed() {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(now) ^ (GetCurrentProcessId() << 12);
}

}  // namespace

namespace system {

uint32_t MakePrivateDirectory(const char* parent, const char* prefix, size_t maxLength,
                              std::string* made) {
  static std::minstd_rand numbers(Seed());
  OwnerOnlySecurity security;
  // Without a descriptor of our own the directory gets the default of its
  // parent, normally the user's own temporary directory.
  SECURITY_ATTRIBUTES* attributes = security.Build(false) ? security.Attributes() : nullptr;
  std::string base = std::string(parent) + "\\" + prefix;
  uint32_t error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kAttempts && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string path = base + std::to_string(numbers() % 1000000000u);
    if (path.size() > maxLength) return ERROR_FILENAME_EXCED_RANGE;
    std::wstring wide;
    if (uint32_t failed = LongPath(path.c_str(), &wide)) return failed;
    bool beneath = false;
    if (uint32_t refused = CheckWayBeneathRoot(wide, &beneath)) return refused;
    if (CreateDirectoryW(wide.c_str(), attributes)) {
      *made = path;
      return 0;
    }
    error = GetLastError();
  }
  return error;
}

}  // namespace system

}  // namespace os
