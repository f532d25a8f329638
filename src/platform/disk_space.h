#pragma once

#include <cstdint>

namespace os {

// The bytes that this process may still write on the file system that holds
// path (a directory); 0, or the Win32 error. Reading only: a preview asks it.
uint32_t FreeDiskSpace(const char* path, uint64_t* bytes);

// A number that is the same for every existing path on one volume (file
// system) and differs between volumes; 0, or the Win32 error.
uint32_t VolumeOf(const char* path, uint64_t* volume);

// 0 when this process may add and remove entries in the existing directory
// path (its access and a read-only mount both allow it), else the error a
// write there would meet. Reading only: nothing is created.
uint32_t CanWriteDirectory(const char* path);

}  // namespace os
