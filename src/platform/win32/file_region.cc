// Windows has no copy of a file region that bypasses the process for two
// open files; the caller's own copy does all of it.
#include "platform/file_region.h"

namespace os {

namespace system {

int64_t CopyFileRegionInSystem(Stream*, int64_t, Stream*, int64_t) { return 0; }

}  // namespace system

}  // namespace os
