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

#include "platform/posix/created_modes.h"
#include "platform/posix/descriptor.h"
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

uint32_t RemoveBelow(int parent, const char* name, const std::string& shown);

// Deletes everything in the open directory dir (shown by its path, for the
// seam): what is no directory at once, on several threads when there is
// much; each directory through its own descriptor, then itself.
uint32_t EmptyDirectory(int dir, const std::string& shown) {
  if (uint32_t error = Calls().Step("list", shown.c_str())) return error;
  int listed = dup(dir);
  if (listed < 0) return LastError();
  DirHandle handle(fdopendir(listed));
  if (!handle) {
    close(listed);
    return LastError();
  }
  std::vector<std::string> files, dirs;
  // readdir ends a failed read as it ends the directory; only errno tells.
  errno = 0;
  while (dirent* entry = readdir(handle.get())) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      // What the listing calls no directory is no directory: a link is a
      // link whatever it leads to. Only an unknown type needs a look of its own.
      bool isDirectory = entry->d_type == DT_DIR;
      struct stat st;
      if (entry->d_type == DT_UNKNOWN &&
          fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isDirectory = S_ISDIR(st.st_mode);
      }
      (isDirectory ? dirs : files).push_back(entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) return LastError();
  if (uint32_t error = UnlinkAll(dir, files)) return error;
  for (const std::string& name : dirs) {
    if (uint32_t error = RemoveBelow(dir, name.c_str(), shown + "/" + name)) return error;
  }
  return ERROR_NONE;
}

// Deletes name in the directory parent and, when it is a directory (never
// a link to one), everything in it first. Nothing is deleted past a
// failure, as the Windows shell stops at its first.
uint32_t RemoveBelow(int parent, const char* name, const std::string& shown) {
  Descriptor dir(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) {
    // A link (ELOOP), or what is no directory: removed as itself.
    if (errno != ENOTDIR && errno != ELOOP) return LastError();
    return unlinkat(parent, name, 0) == 0 ? ERROR_NONE : LastError();
  }
  if (uint32_t error = EmptyDirectory(dir.fd, shown)) return error;
  return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? ERROR_NONE : LastError();
}

// Deletes path and everything below it; links are removed, never followed.
uint32_t RemoveRecursive(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t cut = path.find_last_of('/');
  std::string parentPath = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return ERROR_BAD_ARGUMENT;
  Descriptor parent(open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.fd < 0) return LastError();
  return RemoveBelow(parent.fd, name.c_str(), path);
}

// Gives path the owner and then the mode of status: a change of owner
// clears the set-id bits, which the mode then puts back. Only root may give
// a file away; anyone else keeps the owner it has.
uint32_t GiveAccess(const char* path, const FileStatus& status) {
  if (chown(path, uid_t(status.owner), gid_t(status.group)) != 0 && errno != EPERM) {
    return LastError();
  }
  return chmod(path, mode_t(status.mode)) == 0 ? ERROR_NONE : LastError();
}

// Whether status names this process's own user and group, which a file it
// creates has anyway.
bool OwnerKept(const FileStatus& status) {
  static const uid_t owner = geteuid();
  static const gid_t group = getegid();
  return status.owner == owner && status.group == group;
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
  status->owner = st.st_uid;
  status->group = st.st_gid;
  return ERROR_NONE;
}

uint32_t SetFileMetadata(const char* path, const FileStatus& status) {
  if (uint32_t error = CheckPath(path)) return error;
  if (uint32_t error = GiveAccess(path, status)) return error;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(status.modified / 1000000000);
  times[1].tv_nsec = long(status.modified % 1000000000);
  return utimensat(AT_FDCWD, path, times, 0) == 0 ? ERROR_NONE : LastError();
}

uint32_t SetFileAccess(const char* path, const FileStatus& status) {
  if (uint32_t error = CheckPath(path)) return error;
  if (OwnerKept(status)) return chmod(path, mode_t(status.mode)) == 0 ? ERROR_NONE : LastError();
  return GiveAccess(path, status);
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

namespace {

// The entry of a listing: a link is looked through to tell whether it leads
// to a directory, and says that it is a link.
DirEntry Listed(const char* dir, const dirent* entry) {
  bool isDirectory = entry->d_type == DT_DIR;
  bool isLink = entry->d_type == DT_LNK;
  struct stat st;
  std::string full = std::string(dir) + "/" + entry->d_name;
  if (entry->d_type == DT_UNKNOWN && lstat(full.c_str(), &st) == 0) {
    isLink = S_ISLNK(st.st_mode);
    isDirectory = S_ISDIR(st.st_mode);
  }
  if (isLink) isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return {entry->d_name, isDirectory, isLink};
}

}  // namespace

uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries) {
  if (uint32_t error = CheckPath(dir)) return error;
  DirHandle handle(opendir(dir));
  if (!handle) return LastError();
  entries->clear();
  // readdir returns null both at the end and on a failed read; only errno
  // tells them apart, and a listing cut short must never pass for whole.
  errno = 0;
  while (dirent* entry = readdir(handle.get())) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      entries->push_back(Listed(dir, entry));
    }
    errno = 0;
  }
  if (errno == 0) return ERROR_NONE;
  uint32_t error = LastError();
  entries->clear();
  return error;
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

// What a new file has anyway costs no call.
uint32_t SetNewFileAccess(const char* path, const FileStatus& status) {
  if (OwnerKept(status) && status.mode == (0666 & ~CreatedModeMask())) return ERROR_NONE;
  return Calls().SetFileAccess(path, status);
}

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
  calls->SetFileAccess = system::SetFileAccess;
}

}  // namespace os
