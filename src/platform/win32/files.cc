#include "platform/files.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/platform_calls.h"
#include "platform/win32/root_place.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// Null, empty and over-long paths are refused before the system sees them.
uint32_t CheckPath(const char* path) {
  if (!path || !*path) return ERROR_NO_FILE;
  if (strlen(path) > MaxPathLength()) return ERROR_TOO_LONG;
  return ERROR_NONE;
}

// The checked path in the long form that the wide calls take; beneath the
// installation root, only when no reparse point stands on its way (*beneath
// then tells that its last component must be taken as itself).
uint32_t SystemPath(const char* path, std::wstring* wide, bool* beneath = nullptr) {
  if (uint32_t error = CheckPath(path)) return error;
  if (uint32_t error = LongPath(path, wide)) return error;
  bool below = false;
  if (uint32_t error = CheckWayBeneathRoot(*wide, &below)) return error;
  if (beneath) *beneath = below;
  return ERROR_NONE;
}

// SystemPath for a call that changes what the name leads to (attributes,
// times): beneath the root, or confined, it must lead nowhere else.
uint32_t SystemFilePath(const char* path, std::wstring* wide) {
  bool beneath = false;
  if (uint32_t error = SystemPath(path, wide, &beneath)) return error;
  return beneath ? CheckFinalPath(*wide) : ERROR_NONE;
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

// The names in the directory at path (long form), without "." and "..",
// each with the attributes the listing gives it.
uint32_t ListNames(const std::wstring& path, std::vector<std::pair<std::wstring, DWORD>>* names) {
  WIN32_FIND_DATAW data;
  HANDLE handle = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  FindCloser closer{handle};
  do {
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) {
      names->emplace_back(data.cFileName, data.dwFileAttributes);
    }
  } while (FindNextFileW(handle, &data));
  uint32_t error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? ERROR_NONE : error;
}

// Deletes path (long form), whose attributes are given, and everything below
// it, read-only files too; a link or junction is removed, never followed.
// Stops at the first failure. The entries below take their attributes from
// the listing: asking each by path again would cost a lookup per file.
// The shell's own tree delete is not used: it knows no long paths, and under
// Wine a tree holding one made it delete files outside the tree.
uint32_t RemoveRecursive(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return DeleteFileW(path.c_str()) ? ERROR_NONE : GetLastError();
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::vector<std::pair<std::wstring, DWORD>> names;
    if (uint32_t error = ListNames(path, &names)) return error;
    for (const auto& [name, listed] : names) {
      if (uint32_t error = RemoveRecursive(path + L"\\" + name, listed)) return error;
    }
  }
  return RemoveDirectoryW(path.c_str()) ? ERROR_NONE : GetLastError();
}

uint32_t RemoveRecursive(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  return RemoveRecursive(path, attributes);
}

// The attributes of status that a file's access keeps.
DWORD KeptAttributes(const FileStatus& status) {
  return status.mode & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_ARCHIVE);
}

}  // namespace

char PathSeparator() { return '\\'; }

bool PathsHaveDrives() { return true; }

size_t MaxPathLength() { return 32767 - 1; }

namespace system {

uint32_t GetFileStatus(const char* path, FileStatus* status) {
  std::wstring wide;
  bool beneath = false;
  if (uint32_t error = SystemPath(path, &wide, &beneath)) return error;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return GetLastError();
  // Beneath the root a reparse point is itself, neither the file nor the
  // directory it may lead to.
  DWORD neither = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if (beneath && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    neither |= FILE_ATTRIBUTE_REPARSE_POINT;
    data.dwFileAttributes &= ~DWORD(FILE_ATTRIBUTE_DIRECTORY);
  }
  status->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->isRegular = (data.dwFileAttributes & neither) == 0;
  status->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  status->mode = data.dwFileAttributes;
  status->modified = int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
  status->owner = 0;
  status->group = 0;
  return ERROR_NONE;
}

uint32_t SetFileMetadata(const char* path, const FileStatus& status) {
  std::wstring wide;
  if (uint32_t error = SystemFilePath(path, &wide)) return error;
  // A read-only file takes no new time: its attributes are cleared first and
  // set last.
  if (!SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL)) return GetLastError();
  // The reparse point itself gets the time, never what it leads to.
  HANDLE file = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
  return SetFileAttributesW(wide.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL) ? 0 : GetLastError();
}

uint32_t SetFileAccess(const char* path, const FileStatus& status) {
  DWORD kept = KeptAttributes(status);
  std::wstring wide;
  if (uint32_t error = SystemFilePath(path, &wide)) return error;
  return SetFileAttributesW(wide.c_str(), kept) ? 0 : GetLastError();
}

uint32_t RemoveFile(const char* path) {
  std::wstring wide;
  if (uint32_t error = SystemPath(path, &wide)) return error;
  return DeleteFileW(wide.c_str()) ? ERROR_NONE : GetLastError();
}

// What DeleteFileW would say of path, found without deleting it.
uint32_t DeleteObstacle(const char* path) {
  std::wstring wide;
  if (uint32_t error = SystemPath(path, &wide)) return error;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  // A read-only file is no obstacle: the run makes it writable and deletes it.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  // Opening for delete, sharing everything, fails as the delete would while
  // another program holds the file without sharing its deletion.
  HANDLE file =
      CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  // A running program's file opens for delete, since it may be renamed, but
  // neither its delete nor a write succeeds while it runs: the run moves it
  // away, and it goes at the next restart.
  HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (writer == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : ERROR_NONE;
  }
  CloseHandle(writer);
  return ERROR_NONE;
}

// A rename needs only the open for delete, which a running program's file
// allows.
uint32_t RenameObstacle(const char* path) {
  std::wstring wide;
  if (uint32_t error = SystemPath(path, &wide)) return error;
  HANDLE file =
      CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return ERROR_NONE;
}

uint32_t RemoveEmptyDirectory(const char* path) {
  std::wstring wide;
  if (uint32_t error = SystemPath(path, &wide)) return error;
  return RemoveDirectoryW(wide.c_str()) ? ERROR_NONE : GetLastError();
}

uint32_t MakeWritable(const char* path) {
  std::wstring wide;
  if (uint32_t error = SystemFilePath(path, &wide)) return error;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return ERROR_NONE;
  DWORD writable = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
  return SetFileAttributesW(wide.c_str(), writable) ? ERROR_NONE : GetLastError();
}

uint32_t MakeDirectory(const char* path) {
  std::wstring wide;
  if (uint32_t error = SystemPath(path, &wide)) return error;
  return CreateDirectoryW(wide.c_str(), nullptr) ? ERROR_NONE : GetLastError();
}

uint32_t RenamePath(const char* from, const char* to) {
  std::wstring source, target;
  if (uint32_t error = SystemPath(from, &source)) return error;
  if (uint32_t error = SystemPath(to, &target)) return error;
  if (MoveFileExW(source.c_str(), target.c_str(), 0)) return ERROR_NONE;
  uint32_t error = GetLastError();
  return error == ERROR_FILE_EXISTS ? ERROR_EXISTS : error;
}

uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries) {
  std::wstring pattern;
  bool beneath = false;
  if (uint32_t error = SystemPath(dir, &pattern, &beneath)) return error;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE handle = FindFirstFileW(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  FindCloser closer{handle};
  entries->clear();
  do {
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    std::string name;
    // A name the code page can't spell could only be acted on as another.
    if (!Narrow(data.cFileName, &name)) return ERROR_NO_UNICODE_TRANSLATION;
    bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !(beneath && link);
    entries->push_back({name, directory, link});
  } while (FindNextFileW(handle, &data));
  uint32_t error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? ERROR_NONE : error;
}

uint32_t RemoveTree(const char* path) {
  if (!path || !*path) return ERROR_BAD_ARGUMENT;
  std::string full;
  if (uint32_t error = AbsolutePath(path, &full)) return error;
  if (full.empty() || IsRoot(full)) return ERROR_BAD_ARGUMENT;
  std::wstring wide;
  if (uint32_t error = SystemPath(full.c_str(), &wide)) return error;
  return RemoveRecursive(wide);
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
  std::wstring wide;
  if (uint32_t error = CheckPath(path)) return error;
  if (uint32_t error = LongPath(path, &wide)) return error;
  if (!Narrow(WithoutLongPrefix(wide).c_str(), absolute)) return ERROR_NO_UNICODE_TRANSLATION;
  return absolute->size() > MaxPathLength() ? ERROR_TOO_LONG : ERROR_NONE;
}

uint32_t SetInstallationRoot(const char* root) { return SetInstallationRootHere(root); }

uint32_t LinkOnPath(const char* path, std::string* link) { return FirstLinkOnPath(path, link); }

uint32_t ConfineDirectory(const char* dir) {
  if (uint32_t error = CheckPath(dir)) return error;
  return ConfineHere(dir);
}

}  // namespace system

// A new file is marked for archiving by itself: that costs no call.
uint32_t SetNewFileAccess(const char* path, const FileStatus& status) {
  if ((KeptAttributes(status) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE)) == 0) return ERROR_NONE;
  return Calls().SetFileAccess(path, status);
}

uint32_t SetNewFileAccess(Stream* stream, const FileStatus& status) {
  if ((KeptAttributes(status) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE)) == 0) return ERROR_NONE;
  return Calls().StreamSetAccess(stream, status, false);
}

FileStatus WithoutOwnerRights(FileStatus status) { return status; }

}  // namespace os
