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
#include "platform/posix/root_place.h"
#include "platform/platform_calls.h"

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

// Gives the file at place the mode, as itself: beneath the root a link is
// refused, never followed.
uint32_t ChangeMode(const Place& place, mode_t mode) {
  bool changed = fchmodat(place.at, place.name.c_str(), mode, place.NoFollow()) == 0;
  return changed ? ERROR_NONE : LastError();
}

// Gives the file at place the owner and then the mode of status: a change of
// owner clears the set-id bits, which the mode then puts back. Only root may
// give a file away; anyone else keeps the owner it has.
uint32_t GiveAccess(const Place& place, const FileStatus& status) {
  if (fchownat(place.at, place.name.c_str(), uid_t(status.owner), gid_t(status.group),
               place.NoFollow()) != 0 &&
      errno != EPERM) {
    return LastError();
  }
  return ChangeMode(place, mode_t(status.mode));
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
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  struct stat st;
  if (fstatat(place.at, place.name.c_str(), &st, place.NoFollow()) != 0) return LastError();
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
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  if (uint32_t error = GiveAccess(place, status)) return error;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(status.modified / 1000000000);
  times[1].tv_nsec = long(status.modified % 1000000000);
  bool set = utimensat(place.at, place.name.c_str(), times, place.NoFollow()) == 0;
  return set ? ERROR_NONE : LastError();
}

uint32_t SetFileAccess(const char* path, const FileStatus& status) {
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  if (OwnerKept(status)) return ChangeMode(place, mode_t(status.mode));
  return GiveAccess(place, status);
}

uint32_t RemoveFile(const char* path) {
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  return unlinkat(place.at, place.name.c_str(), 0) == 0 ? ERROR_NONE : LastError();
}

// What unlink would say of path, found without unlinking it.
uint32_t DeleteObstacle(const char* path) {
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  struct stat st;
  if (fstatat(place.at, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  errno = EISDIR;
  return S_ISDIR(st.st_mode) ? LastError() : ERROR_NONE;
}

uint32_t RemoveEmptyDirectory(const char* path) {
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  int removed = unlinkat(place.at, place.name.c_str(), AT_REMOVEDIR);
  if (place.beneath) ForgetReachedDirectories();
  if (removed == 0) return ERROR_NONE;
  return errno == EEXIST ? ERROR_NONEMPTY : LastError();
}

uint32_t MakeWritable(const char* path) {
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  struct stat st;
  if (fstatat(place.at, place.name.c_str(), &st, place.NoFollow()) != 0) return LastError();
  return ChangeMode(place, (st.st_mode & 07777) | S_IWUSR);
}

uint32_t MakeDirectory(const char* path) {
  Place place;
  uint32_t error = Locate(path, &place);
  // Only a missing parent makes mkdir say ENOENT: Windows calls that a
  // missing path.
  if (error == ERROR_NO_FILE) return ERROR_NO_PATH;
  if (error != ERROR_NONE) return error;
  if (mkdirat(place.at, place.name.c_str(), 0777) == 0) return ERROR_NONE;
  return errno == ENOENT ? ERROR_NO_PATH : LastError();
}

uint32_t RenamePath(const char* from, const char* to) {
  Place source, target;
  if (uint32_t error = Locate(from, &source)) return error;
  if (uint32_t error = Locate(to, &target)) return error;
  const char* fromName = source.name.c_str();
  const char* toName = target.name.c_str();
  int renamed = renameat2(source.at, fromName, target.at, toName, RENAME_NOREPLACE);
  if (renamed != 0 && errno == EINVAL) {
    // A file system without the no-replace flag: check first, then rename.
    struct stat st;
    if (fstatat(target.at, toName, &st, AT_SYMLINK_NOFOLLOW) == 0) return ERROR_EXISTS;
    renamed = renameat(source.at, fromName, target.at, toName);
  }
  if (renamed != 0) return LastError();
  if (source.beneath) ForgetDirectoriesMovedFrom(from);
  return ERROR_NONE;
}

namespace {

// The entry of a listing in the open directory dir: it says whether it is a
// link, and a link outside the installation root is looked through to tell
// whether it leads to a directory; beneath the root it is only a link.
DirEntry Listed(int dir, const dirent* entry, bool beneath) {
  bool isDirectory = entry->d_type == DT_DIR;
  bool isLink = entry->d_type == DT_LNK;
  struct stat st;
  if (entry->d_type == DT_UNKNOWN && fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    isLink = S_ISLNK(st.st_mode);
    isDirectory = S_ISDIR(st.st_mode);
  }
  if (isLink)
    isDirectory = !beneath && fstatat(dir, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  return {entry->d_name, isDirectory, isLink};
}

}  // namespace

uint32_t ListDirectory(const char* dir, std::vector<DirEntry>* entries) {
  Place place;
  if (uint32_t error = Locate(dir, &place)) return error;
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | place.OpenNoFollow();
  int fd = openat(place.at, place.name.c_str(), flags);
  // O_NOFOLLOW with O_DIRECTORY tells a link as no directory.
  struct stat st;
  if (fd < 0 && place.beneath && errno == ENOTDIR &&
      fstatat(place.at, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return ERROR_NOT_A_FILE;
  if (fd < 0) return LastError();
  DirHandle handle(fdopendir(fd));
  if (!handle) {
    close(fd);
    return LastError();
  }
  entries->clear();
  // readdir returns null both at the end and on a failed read; only errno
  // tells them apart, and a listing cut short must never pass for whole.
  errno = 0;
  while (dirent* entry = readdir(handle.get())) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      entries->push_back(Listed(fd, entry, place.within || place.beneath));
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
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  if (place.beneath) {
    uint32_t error = RemoveBelow(place.at, place.name.c_str(), path);
    ForgetReachedDirectories();
    return error;
  }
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
  return LexicalAbsolute(path, absolute);
}

uint32_t SetInstallationRoot(const char* root) { return SetInstallationRootHere(root); }

uint32_t LinkOnPath(const char* path, std::string* link) { return FirstLinkOnPath(path, link); }

uint32_t ConfineDirectory(const char* dir) {
  if (uint32_t error = CheckPath(dir)) return error;
  return ConfineHere(dir);
}

// Linux renames what it would delete, and meets the same obstacles.
uint32_t RenameObstacle(const char* path) { return DeleteObstacle(path); }

}  // namespace system

// What a new file has anyway costs no call.
uint32_t SetNewFileAccess(const char* path, const FileStatus& status) {
  if (OwnerKept(status) && status.mode == (0666 & ~CreatedModeMask())) return ERROR_NONE;
  return Calls().SetFileAccess(path, status);
}

uint32_t SetNewFileAccess(Stream* stream, const FileStatus& status) {
  if (OwnerKept(status) && status.mode == (0666 & ~CreatedModeMask())) return ERROR_NONE;
  return Calls().StreamSetAccess(stream, status, false);
}

FileStatus WithoutOwnerRights(FileStatus status) {
  status.mode &= ~uint32_t(S_ISUID | S_ISGID);
  return status;
}

}  // namespace os
