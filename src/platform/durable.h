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

// Makes the entries of directory (files made, renamed or removed in it)
// durable: fsync of the directory on Linux; on Windows the file system keeps
// them by itself. 0 or the error.
uint32_t SyncDirectory(const char* directory);

// Makes everything written to the file system that holds path durable in one
// call (Linux: syncfs); ERROR_UNSUPPORTED where there is no such call
// (Windows), and the caller then flushes each file itself.
uint32_t SyncFileSystem(const char* path);

// False when path lies on a file system that a restart empties (tmpfs,
// ramfs): what must outlive a crash can't be kept there.
bool SurvivesRestart(const char* path);

}  // namespace os
