#include "platform/c_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_stream.h"
#include "platform/posix/error_map.h"

namespace os {

FILE* OpenCFile(const char* path, const char* mode) { return fopen(path, mode); }

uint32_t SyncCFile(FILE* file) {
  return fsync(fileno(file)) == 0 ? 0 : Win32ErrorFromErrno(errno);
}

uint32_t ResyncCFile(FILE* file) {
  off_t now = lseek(fileno(file), 0, SEEK_CUR);
  if (now < 0 || fseeko(file, now, SEEK_SET) != 0) return Win32ErrorFromErrno(errno);
  return 0;
}

void UseBinaryInput() {}

const char* TextLineEnd() { return "\n"; }

uint32_t LastCFileError() { return Win32ErrorFromErrno(errno); }

}  // namespace os
