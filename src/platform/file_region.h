#pragma once

#include <cstdint>

#include "platform/file_stream.h"

namespace os {

// Copies up to size bytes of from, starting at offset, to the current
// position of to inside the system, without passing them through this
// process (Linux: copy_file_range); returns how many it copied, 0 where the
// system offers no such copy (Windows) or the copy failed. to's
// buffered data is handed to the system first; its position ends after what
// was copied, and from's position is not used. A short count is no error: the
// caller copies the rest its own way, which also finds out why it could not
// be copied.
int64_t CopyFileRegionInSystem(Stream* from, int64_t offset, Stream* to, int64_t size);

}  // namespace os
