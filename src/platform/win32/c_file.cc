#include "platform/c_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/win32/root_place.h"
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
  // Beneath the installation root the way holds no reparse point, and one
  // at the name itself is refused, never opened through.
  bool beneath = false;
  uint32_t refused = CheckWayBeneathRoot(wide, &beneath);
  if (refused == 0 && beneath) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      refused = ERROR_NOT_A_FILE;
    else if (attributes != INVALID_FILE_ATTRIBUTES)
      refused = CheckFinalPath(wide);
  }
  if (refused != 0) {
    _doserrno = static_cast<int>(refused);
    errno = EACCES;
    return nullptr;
  }
  // Never inherited: a script started while the journal is open would keep
  // its files, and so its directory, from being removed.
  std::string uninherited = std::string(mode) + "N";
  return _wfopen(wide.c_str(), Widen(uninherited.c_str()).c_str());
}

FILE* OpenLogCFile(const char* path, uint32_t* error) {
  std::wstring wide;
  if ((*error = LongPath(path, &wide)) != 0) return nullptr;
  bool beneath = false;
  if ((*error = CheckWayBeneathRoot(wide, &beneath)) != 0) return nullptr;
  // The reparse point itself is opened, never what it points at, so that
  // one can be recognised and refused.
  HANDLE handle =
      CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  // A file with another name (a hard link) may be someone else's: appending
  // would write into it.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      info.nNumberOfLinks > 1) {
    CloseHandle(handle);
    *error = ERROR_NOT_A_FILE;
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_TEXT | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(handle);
    *error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  FILE* file = _fdopen(fd, "a");
  if (file == nullptr) {
    _close(fd);
    *error = ERROR_GEN_FAILURE;
  }
  return file;
}

uint32_t SetCFileAccess(FILE* file, const FileStatus& status, bool withTime) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  FILE_BASIC_INFO info{};  // times of 0 stay as they are
  if (withTime) info.LastWriteTime.QuadPart = status.modified;
  DWORD kept = status.mode & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  info.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) ? 0 : GetLastError();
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
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace os
