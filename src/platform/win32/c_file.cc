#include "platform/c_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file_stream.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {

FILE* OpenCFile(const char* path, const char* mode) {
  // The system's own number for a failed open is what callers report.
  _doserrno = 0;
  std::wstring wide;
  if (uint32_t error = LongPath(path, &wide)) {
    _doserrno = static_cast<int>(error);
    errno = error == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : ENOENT;
    return nullptr;
  }
  // Never inherited: a script started while the journal is open would keep
  // its files, and so its directory, from being removed.
  std::string uninherited = std::string(mode) + "N";
  return _wfopen(wide.c_str(), Widen(uninherited.c_str()).c_str());
}

uint32_t SyncCFile(FILE* file) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return FlushFileBuffers(handle) ? 0 : GetLastError();
}

uint32_t ResyncCFile(FILE* file) {
  int64_t now = _lseeki64(_fileno(file), 0, SEEK_CUR);
  if (now < 0 || fseeko64(file, now, SEEK_SET) != 0) return LastCFileError();
  return 0;
}

void UseBinaryInput() { _setmode(_fileno(stdin), _O_BINARY); }

const char* TextLineEnd() { return "\r\n"; }

uint32_t LastCFileError() {
  if (_doserrno != 0) return static_cast<uint32_t>(_doserrno);
  switch (errno) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace os
