#include "platform/tempdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "platform/files.h"
#include "platform/posix/error_map.h"
#include "platform/posix/root_place.h"

namespace os {
namespace {

constexpr int kAttempts = 100;

uint32_t Seed() {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(now) ^ (static_cast<uint32_t>(getpid()) << 12);
}

}  // namespace

namespace system {

uint32_t MakePrivateDirectory(const char* parent, const char* prefix, size_t maxLength,
                              std::string* made) {
  static std::minstd_rand numbers(Seed());
  std::string base = std::string(parent) + "/" + prefix;
  uint32_t error = ERROR_EXISTS;
  for (int attempt = 0; attempt < kAttempts && error == ERROR_EXISTS; ++attempt) {
    std::string path = base + std::to_string(numbers() % 1000000000u);
    if (path.size() > maxLength) return ERROR_TOO_LONG;
    // mkdir fails when the name exists in any form, a symbolic link included,
    // so the directory we get is always one we made.
    // Beneath the root or in a confined directory, reached with no link.
    Place place;
    if (uint32_t located = Locate(path.c_str(), &place)) return located;
    if (mkdirat(place.at, place.name.c_str(), 0700) == 0) {
      // The umask may have taken bits away.
      fchmodat(place.at, place.name.c_str(), 0700, 0);
      *made = path;
      return 0;
    }
    error = Win32ErrorFromErrno(errno);
  }
  return error;
}

}  // namespace system

}  // namespace os
