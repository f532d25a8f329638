#pragma once

#include <cstdint>
#include <string>

// An exclusive lock on a file that the system gives up by itself when the
// process ends, however it ends: flock on Linux, LockFileEx on Windows. It
// keeps a second process from working on what the file stands for.
namespace os {

constexpr uint32_t ERROR_LOCK_HELD = 33;  // ERROR_LOCK_VIOLATION: another process holds it
constexpr uint32_t ERROR_LOCK_NOT_FILE = 1920;  // ERROR_CANT_ACCESS_FILE: not a regular file
constexpr uint32_t ERROR_LOCK_IS_LINK = 1921;   // ERROR_CANT_RESOLVE_FILENAME: a link or reparse point

// Opens path, making it open to its owner alone when it is missing, and
// takes the lock without waiting. 0 when this process holds it now (until
// the process ends), ERROR_LOCK_HELD when another one does,
// ERROR_LOCK_IS_LINK for a link in its place (never followed),
// ERROR_LOCK_NOT_FILE for anything but a regular file (a FIFO or a
// directory), else the error that kept it from being opened. The file's
// content is not touched: the lock covers no byte of it.
uint32_t LockFileExclusive(const char* path);

// The account and process holding the lock on path when it is another
// account's ("uid 65534 (process 1234)"); empty when it is this account's,
// or when the system can't tell (Windows names no holder).
std::string LockHolder(const char* path);

}  // namespace os
