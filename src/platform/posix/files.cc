#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/posix/error_map.h"
#include "platform/posix/parallel_unlink.h"
#include "platform/system_calls.h"

namespace os {
namespace {

uint32_t LastError() { return Win32ErrorFromErrno(errno); }

// Null, empty and over-long paths are refused before the system sees them.
uint32_t CheckPath(const char* path) {
  if (!path || !*path) return ERROR_NO_FILE;
  if (strlen(path) > MaxPathLength()) return ERROR_TOO_LONG;
  return ERROR_NONE;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// True when the path names the root directory, however it is spelled ("/",
// "//", "/.", "/usr/..").
bool IsRoot(const char* path) {
  std::string absolute;
  if (AbsolutePath(path, &absolute) != ERROR_NONE) return false;
  if (absolute == "/") return true;
  char resolved[PATH_MAX];
  return realpath(path, resolved) && strcmp(resolved, "/") == 0;
}

// Gathers path and everything below it: what is no directory into files,
// the directories into dirs, each after everything it holds. Links are
// gathered as files, never followed.
uint32_t GatherTree(const std::string& path, std::vector<std::string>* files,
                    std::vector<std::string>* dirs) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return LastError();
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return ERROR_NONE;
  }
  std::vector<DirEntry> entries;
  if (uint32_t error = ListDirectory(path.c_str(), &entries)) return error;
  for (const DirEntry& entry : entries) {
    std::string child = path + "/" + entry.name;
    // What the listing calls no directory is no directory, and no link to
    // one either: it needs no look of its own. Anything else is looked at,
    // so that a link is never followed.
    if (!entry.isDirectory) {
      files->push_back(child);
    } else if (uint32_t error = GatherTree(child, files, dirs)) {
      return error;
    }
  }
  dirs->push_back(path);
  return ERROR_NONE;
}

// Deletes path and everything below it; links are removed, never followed.
// Nothing is gathered past a failure, and no directory goes after one, as
// the Windows shell stops at its first.
uint32_t RemoveRecursive(const std::string& path) {
  std::vector<std::string> files, dirs;
  if (uint32_t error = GatherTree(path, &files, &dirs)) return error;
  if (uint32_t error = UnlinkAll(files)) return error;
  for (const std::string& dir : dirs) {
    if (rmdir(dir.c_str()) != 0) return LastError();
  }
  return ERROR_NONE;
}

}  // namespace

char PathSeparator() { return '/'; }

bool PathsHaveDrives() { return false; }

size_t MaxPathLength() { return PATH_MAX - 1; }

namespace system {

uint32_t GetFileStatus(const char* path, FileStatus* status) {
  if (uint32_t error = CheckPath(path)) return error;
  struct stat st;
  if (stat(path, &st) != 0) return LastError();
  status->isDirectory = S_ISDIR(st.st_mode);
  status->isRegular = S_ISREG(st.st_mode);
  status->size = static_cast<uint64_t>(st.st_size);
  status->mode = st.st_mode & 07777;
  status->modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return ERROR_NONE;
}

uint32_t SetFileMetadata(const char* path, const FileStatus& status) {
  if (uint32_t error = CheckPath(path)) return error;
  if (chmod(path, mode_t(status.mode)) != 0) return LastError();
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(status.modified / 1000000000);
  times[1].tv_nsec = long(status.modified % 1000000000);
  return utimensat(AT_FDCWD, path, times, 0) == 0 ? ERROR_NONE : LastError();
}

uint32_t RemoveFile(const char* path) {
  if (uint32_t error = CheckPath(path)) return error;
  return unlink(path) == 0 ? ERROR_NONE : LastError();
}

// What unlink would say of path, found without unlinking it.
uint32_t DeleteObstacle(const char* path) {
  if (uint32_t error = CheckPath(path)) return error;
  struct stat st;
  if (lstat(path, &st) != 0) return LastError();
  errno = EISDIR;
  return S_ISDIR(st.st_mode) ? LastError() : ERROR_NONE;
}

uint32_t RemoveEmptyDirectory(const char* path) {
  if (uint32_t error = CheckPath(path)) return error;
  if (rmdir(path) == 0) return ERROR_NONE;
  return errno == EEXIST ? ERROR_NONEMPTY : LastError();
}

uint32_t MakeWritable(const char* path) {
  if (uint32_t error = CheckPath(path)) return error;
  struct stat st;
  if (stat(path, &st) != 0) return LastError();
  return chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0 ? ERROR_NONE : LastError();
}

uint32_t MakeDirectory(const char* path) {
  if (uint32_t error = CheckPath(path)) return error;
  if (mkdir(path, 0777) == 0) return ERROR_NONE;
  // Only a missing parent makes mkdir say ENOENT: Windows calls that a
  // missing path.
  return errno == ENOENT ? ERROR_NO_PATH : LastError();
}

uint32_t RenamePath(const char* from, const char* to) {
  if (uint32_t error = CheckPath(from)) return error;
  if (uint32_t error = CheckPath(to)) return error;
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return ERROR_NONE;
  if (errno != EINVAL) return LastError();
  // A file system without the no-replace flag: check first, then rename.
  struct stat st;
  if (lstat(to, &st) == 0) return ERROR_EXISTS;
  return rename(from, to) == 0 ? ERROR_NONE : LastError();
}

uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries) {
  if (uint32_t error = CheckPath(dir)) return error;
  DirHandle handle(opendir(dir));
  if (!handle) return LastError();
  entries->clear();
  while (dirent* entry = readdir(handle.get())) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      std::string full = std::string(dir) + "/" + entry->d_name;
      isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries->push_back({entry->d_name, isDirectory});
  }
  return ERROR_NONE;
}

uint32_t RemoveTree(const char* path) {
  if (!path || !*path) return ERROR_BAD_ARGUMENT;
  if (uint32_t error = CheckPath(path)) return error;
  if (IsRoot(path)) return ERROR_BAD_ARGUMENT;
  return RemoveRecursive(path);
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

uint32_t ChangeDirectory(const char* path) {
  if (uint32_t error = CheckPath(path)) return error;
  return chdir(path) == 0 ? ERROR_NONE : LastError();
}

// Fixed when the program is built: a shipped program takes no directory
// from its environment, which an elevated run may inherit from anyone.
std::string SystemDirectory() { return QUORVEL_BUILT_SYSTEM_DIR; }

uint32_t AbsolutePath(const char* path, std::string* absolute) {
  if (uint32_t error = CheckPath(path)) return error;
  std::string joined = path;
  if (path[0] != '/') {
    // Without a current directory (it was removed) nothing relative resolves.
    std::string current = CurrentDirectory();
    if (current.empty()) return Win32ErrorFromErrno(errno);
    joined = current + "/" + path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  absolute->clear();
  for (const std::string& part : parts) *absolute += "/" + part;
  if (absolute->empty()) absolute->push_back('/');
  if (absolute->size() > MaxPathLength()) return ERROR_TOO_LONG;
  return ERROR_NONE;
}

}  // namespace system

void AddFileCalls(PlatformCalls* calls) {
  calls->GetFileStatus = system::GetFileStatus;
  calls->SetFileMetadata = system::SetFileMetadata;
  calls->RemoveFile = system::RemoveFile;
  calls->RemoveEmptyDirectory = system::RemoveEmptyDirectory;
  calls->MakeWritable = system::MakeWritable;
  calls->MakeDirectory = system::MakeDirectory;
  calls->RenamePath = system::RenamePath;
  calls->ListDirectory = system::ListDirectory;
  calls->RemoveTree = system::RemoveTree;
  calls->CurrentDirectory = system::CurrentDirectory;
  calls->ChangeDirectory = system::ChangeDirectory;
  calls->SystemDirectory = system::SystemDirectory;
  calls->AbsolutePath = system::AbsolutePath;
  calls->DeleteObstacle = system::DeleteObstacle;
}

}  // namespace os
