#pragma once

#include <cstdint>

// An exclusive lock on a file that the system gives up by itself when the
// process ends, however it ends: flock on Linux, LockFileEx on Windows. It
// keeps a second process from working on what the file stands for.
namespace os {

constexpr uint32_t ERROR_LOCK_HELD = 33;  // ERROR_LOCK_VIOLATION: another process holds it

// Opens path, making it when it is missing, and takes the lock without
// waiting. 0 when this process holds it now (until the process ends),
// ERROR_LOCK_HELD when another one does, else the error that kept it from
// being opened. The file's content is not touched: the lock covers no byte of it.
uint32_t LockFileExclusive(const char* path);

}  // namespace os
