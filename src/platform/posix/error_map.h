#pragma once

#include <cerrno>
#include <cstdint>

namespace os {

// The Win32 error number nearest to an errno value, so that both targets
// report the same numbers.
inline uint32_t Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;                      // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;                     // ERROR_PATH_NOT_FOUND
    case EMFILE: case ENFILE: return 4;         // ERROR_TOO_MANY_OPEN_FILES
    case EACCES: case EPERM: case EISDIR: case EROFS: return 5;  // ERROR_ACCESS_DENIED
    case EBADF: return 6;                       // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;                      // ERROR_NOT_ENOUGH_MEMORY
    case EXDEV: return 17;                      // ERROR_NOT_SAME_DEVICE
    case ETXTBSY: case EBUSY: return 32;        // ERROR_SHARING_VIOLATION
    case EINVAL: return 87;                     // ERROR_INVALID_PARAMETER
    case ENOSPC: return 112;                    // ERROR_DISK_FULL
    case ENOTEMPTY: return 145;                 // ERROR_DIR_NOT_EMPTY
    case EEXIST: return 183;                    // ERROR_ALREADY_EXISTS
    case ENAMETOOLONG: return 206;              // ERROR_FILENAME_EXCED_RANGE
    case ELOOP: return 1921;                    // ERROR_CANT_RESOLVE_FILENAME
    default: return 31;                         // ERROR_GEN_FAILURE
  }
}

}  // namespace os
