#pragma once

#include <cstdint>

namespace os {

// Replaces the file target by the file source so that a crash or power loss
// leaves either the old or the new content at target, never a mix: source is
// flushed to disk, renamed over target and the rename itself made durable
// (Linux: fsync of the file, rename, fsync of the directory; Windows:
// FlushFileBuffers, MoveFileExA with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH). 0, or the Win32 error; on an error target is unchanged.
uint32_t ReplaceFileDurably(const char* source, const char* target);

}  // namespace os
