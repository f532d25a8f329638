#include "platform/files.h"
#include "platform/seam.h"

#include <cstring>

#include "platform/win32/windows_gate.h"
// The shell's declarations need the full set that the lean gate leaves out.
#include <shellapi.h>

namespace os {
namespace {

// Null, empty and over-long paths are refused before the system sees them.
uint32_t CheckPath(const char* path) {
  if (!path || !*path) return ERROR_NO_FILE;
  if (strlen(path) > MaxPathLength()) return ERROR_TOO_LONG;
  return ERROR_NONE;
}

struct FindCloser {
  HANDLE handle;
  ~FindCloser() { FindClose(handle); }
};

// A drive root ("C:\"), the root of the current drive ("\") or a share's
// root, in the full form GetFullPathNameA gives.
bool IsRoot(const std::string& full) {
  if (full.size() <= 3 && full.size() >= 2 && full[1] == ':') return true;
  if (full == "\\" || full == "/") return true;
  if (full.rfind("\\\\", 0) == 0) {
    size_t server = full.find('\\', 2);
    size_t share = server == std::string::npos ? server : full.find('\\', server + 1);
    return share == std::string::npos || share + 1 >= full.size();
  }
  return false;
}

}  // namespace

char PathSeparator() { return '\\'; }

bool PathsHaveDrives() { return true; }

size_t MaxPathLength() { return MAX_PATH - 1; }

uint32_t GetFileStatus(const char* path, FileStatus* status) {
  if (uint32_t error = SeamEnter("stat", path)) return error;
  if (uint32_t error = CheckPath(path)) return error;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return GetLastError();
  status->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->isRegular = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  status->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  status->mode = data.dwFileAttributes;
  status->modified = int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
  return ERROR_NONE;
}

uint32_t SetFileMetadata(const char* path, const FileStatus& status) {
  if (uint32_t error = SeamEnter("chmod", path)) return error;
  if (uint32_t error = CheckPath(path)) return error;
  // A read-only file takes no new time: its attributes are cleared first and
  // set last.
  if (!SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) return GetLastError();
  HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  FILETIME written;
  written.dwLowDateTime = DWORD(uint64_t(status.modified));
  written.dwHighDateTime = DWORD(uint64_t(status.modified) >> 32);
  BOOL timed = SetFileTime(file, nullptr, nullptr, &written);
  uint32_t error = timed ? 0 : GetLastError();
  CloseHandle(file);
  if (error != 0) return error;
  DWORD kept = status.mode & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  return SetFileAttributesA(path, kept ? kept : FILE_ATTRIBUTE_NORMAL) ? 0 : GetLastError();
}

uint32_t RemoveFile(const char* path) {
  if (uint32_t error = SeamEnter("delete", path)) return error;
  if (uint32_t error = CheckPath(path)) return error;
  return DeleteFileA(path) ? ERROR_NONE : GetLastError();
}

uint32_t RemoveEmptyDirectory(const char* path) {
  if (uint32_t error = SeamEnter("rmdir", path)) return error;
  if (uint32_t error = CheckPath(path)) return error;
  return RemoveDirectoryA(path) ? ERROR_NONE : GetLastError();
}

uint32_t MakeWritable(const char* path) {
  if (uint32_t error = SeamEnter("chmod", path)) return error;
  if (uint32_t error = CheckPath(path)) return error;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return ERROR_NONE;
  return SetFileAttributesA(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) ? ERROR_NONE
                                                                                 : GetLastError();
}

uint32_t MakeDirectory(const char* path) {
  if (uint32_t error = SeamEnter("mkdir", path)) return error;
  if (uint32_t error = CheckPath(path)) return error;
  return CreateDirectoryA(path, nullptr) ? ERROR_NONE : GetLastError();
}

uint32_t RenamePath(const char* from, const char* to) {
  if (uint32_t error = SeamEnter("rename", from)) return error;
  if (uint32_t error = CheckPath(from)) return error;
  if (uint32_t error = CheckPath(to)) return error;
  if (MoveFileExA(from, to, 0)) return ERROR_NONE;
  uint32_t error = GetLastError();
  return error == ERROR_FILE_EXISTS ? ERROR_EXISTS : error;
}

uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries) {
  if (uint32_t error = SeamEnter("list", dir)) return error;
  if (uint32_t error = CheckPath(dir)) return error;
  std::string pattern = std::string(dir) + "\\*";
  if (pattern.size() > MaxPathLength()) return ERROR_TOO_LONG;
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  FindCloser closer{handle};
  entries->clear();
  do {
    if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0) continue;
    entries->push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(handle, &data));
  uint32_t error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? ERROR_NONE : error;
}

uint32_t RemoveTree(const char* path) {
  if (uint32_t error = SeamEnter("rmtree", path)) return error;
  if (!path || !*path) return ERROR_BAD_ARGUMENT;
  std::string full;
  if (uint32_t error = AbsolutePath(path, &full)) return error;
  if (IsRoot(full)) return ERROR_BAD_ARGUMENT;
  // The shell wants a list of names, each ended by a NUL, the list by another.
  std::string list = full;
  list.push_back('\0');
  list.push_back('\0');
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  int result = SHFileOperationA(&operation);
  if (result != 0) return static_cast<uint32_t>(result);
  return operation.fAnyOperationsAborted ? ERROR_CANCELLED : ERROR_NONE;
}

std::string CurrentDirectory() {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return std::string();
  std::string buffer(size, '\0');
  DWORD length = GetCurrentDirectoryA(size, buffer.data());
  buffer.resize(length < size ? length : 0);
  return buffer;
}

uint32_t ChangeDirectory(const char* path) {
  if (uint32_t error = CheckPath(path)) return error;
  return SetCurrentDirectoryA(path) ? ERROR_NONE : GetLastError();
}

std::string SystemDirectory() {
  char buffer[MAX_PATH];
  UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

uint32_t AbsolutePath(const char* path, std::string* absolute) {
  if (uint32_t error = CheckPath(path)) return error;
  char buffer[MAX_PATH];
  DWORD length = GetFullPathNameA(path, sizeof buffer, buffer, nullptr);
  if (length == 0) return GetLastError();
  if (length >= sizeof buffer) return ERROR_TOO_LONG;
  absolute->assign(buffer, length);
  return ERROR_NONE;
}

}  // namespace os
