// Windows has no copy of a file region that bypasses the process for two
// open files; the caller's own copy does all of it.
#include "platform/file_region.h"

namespace os {

int64_t CopyFileRegionInSystem(FILE* from, int64_t offset, FILE* to, int64_t size) {
  (void)from;
  (void)offset;
  (void)to;
  (void)size;
  return 0;
}

}  // namespace os
