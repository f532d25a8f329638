#include "platform/posix/created_modes.h"

#include <sys/stat.h>

#include <atomic>

namespace os {
namespace {

std::atomic<int> knownMask{-1};

}  // namespace

mode_t CreatedModeMask() {
  int mask = knownMask.load();
  if (mask >= 0) return mode_t(mask);
  // umask can only be read by setting it: set and put back at once.
  mode_t current = umask(022);
  umask(current);
  knownMask.store(int(current));
  return current;
}

void SetCreatedModeMask(mode_t mask) {
  umask(mask);
  knownMask.store(int(mask));
}

}  // namespace os
