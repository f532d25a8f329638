#include "base/c_errno.h"

#include <cerrno>
#include <cstring>

namespace os {

int NearestErrno(uint32_t error) {
  switch (error) {
    case 0:
      return 0;
    case 2:
    case 3:
    case 18:
      return ENOENT;  // file, path not found; no more files
    case 4:
      return EMFILE;  // too many open files
    case 5:
    case 19:
    case 32:
    case 33:
      return EACCES;  // denied, write-protected, in use
    case 6:
      return EBADF;  // invalid handle
    case 8:
    case 14:
      return ENOMEM;  // not enough memory
    case 17:
      return EXDEV;  // not the same device
    case 39:
    case 112:
      return ENOSPC;  // handle disk full, disk full
    case 80:
    case 183:
      return EEXIST;  // file exists, already exists
    case 87:
      return EINVAL;  // invalid parameter
    case 145:
      return ENOTEMPTY;  // directory not empty
    case 206:
      return ENAMETOOLONG;  // file name exceeds the range
    default:
      return EIO;
  }
}

const char* ErrorText(uint32_t error) {
  // The errno of a file in use is EACCES, whose text would send the
  // administrator after permissions; these say what the system means.
  if (error == 32) return "the file is being used by another process";
  if (error == 33) return "another process has locked a part of the file";
  return std::strerror(NearestErrno(error));
}

}  // namespace os
