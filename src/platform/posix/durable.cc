#include "platform/durable.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/error_map.h"
#include "platform/system_calls.h"

namespace os {
namespace {

uint32_t SyncPath(const char* path, int flags) {
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  uint32_t error = fsync(fd) == 0 ? 0 : Win32ErrorFromErrno(errno);
  close(fd);
  return error;
}

std::string DirectoryOf(const char* path) {
  std::string text(path);
  size_t slash = text.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return text.substr(0, slash);
}

}  // namespace

namespace system {

uint32_t ReplaceFileDurably(const char* source, const char* target) {
  uint32_t error = SyncPath(source, O_RDWR);
  if (error != 0) return error;
  if (rename(source, target) != 0) return Win32ErrorFromErrno(errno);
  // Without this the rename may still be lost in a crash, leaving the old
  // content; the new one is on disk either way.
  SyncPath(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY);
  return 0;
}

uint32_t SyncDirectory(const char* directory) {
  return SyncPath(directory, O_RDONLY | O_DIRECTORY);
}

uint32_t SyncFileSystem(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  uint32_t error = syncfs(fd) == 0 ? 0 : Win32ErrorFromErrno(errno);
  close(fd);
  return error;
}

bool SurvivesRestart(const char* path) {
  struct statfs info;
  if (statfs(path, &info) != 0) return true;
  return info.f_type != TMPFS_MAGIC && info.f_type != RAMFS_MAGIC;
}

}  // namespace system

void AddDurableCalls(PlatformCalls* calls) {
  calls->ReplaceFileDurably = system::ReplaceFileDurably;
  calls->SyncDirectory = system::SyncDirectory;
  calls->SyncFileSystem = system::SyncFileSystem;
  calls->SurvivesRestart = system::SurvivesRestart;
}

}  // namespace os
