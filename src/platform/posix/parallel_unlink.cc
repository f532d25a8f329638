#include "platform/posix/parallel_unlink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/posix/error_map.h"

namespace os {

namespace {

// Below this many files one thread does it: starting threads costs more.
constexpr size_t kFilesPerThread = 64;
// Measured on an ext4 volume mounted with discard: 4,000 files of 10 KB took
// 2.4 s on one thread, 0.48 s on four, 0.39 s on eight. The threads wait
// rather than compute, so their number does not follow the cores.
constexpr size_t kMostThreads = 8;

// Unlinks the names in dir that the shared counter hands out until none is
// left, keeping the first failure in firstError.
void UnlinkShare(int dir, const std::vector<std::string>& paths, std::atomic<size_t>* next,
                 std::atomic<uint32_t>* firstError) {
  for (size_t i = (*next)++; i < paths.size(); i = (*next)++) {
    if (unlinkat(dir, paths[i].c_str(), 0) == 0) continue;
    uint32_t none = 0;
    firstError->compare_exchange_strong(none, Win32ErrorFromErrno(errno));
  }
}

}  // namespace

uint32_t UnlinkAll(int dir, const std::vector<std::string>& paths) {
  std::atomic<size_t> next{0};
  std::atomic<uint32_t> firstError{0};
  size_t helpers = std::min(kMostThreads, paths.size() / kFilesPerThread);
  std::vector<std::thread> threads;
  try {
    for (size_t i = 1; i < helpers; ++i) {
      threads.emplace_back(UnlinkShare, dir, std::cref(paths), &next, &firstError);
    }
  } catch (const std::system_error&) {
    // No more threads to be had: those started, and this one, do it all.
  }
  UnlinkShare(dir, paths, &next, &firstError);
  for (std::thread& thread : threads) thread.join();
  return firstError.load();
}

}  // namespace os
