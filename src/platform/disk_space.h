#pragma once

#include <cstdint>

namespace os {

// The bytes that this process may still write on the file system that holds
// path (a directory); 0, or the Win32 error. Reading only: a preview asks it.
uint32_t FreeDiskSpace(const char* path, uint64_t* bytes);

}  // namespace os
