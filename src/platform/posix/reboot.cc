#include "platform/reboot.h"
#include "platform/seam.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/error_map.h"

// The store is the file "pending-operations" in the system directory: records
// of two NUL-terminated absolute paths, source and target, the target empty
// for a delete (the pairs of Windows' PendingFileRenameOperations). NUL is the
// one byte no path holds, so any name survives the trip.
namespace os {
namespace {

std::string StorePath() { return SystemDirectory() + "/pending-operations"; }

// An open descriptor that holds the store's lock while it lives.
struct LockedStore {
  int fd;
  explicit LockedStore(int flags) : fd(open(StorePath().c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~LockedStore() {
    if (fd >= 0) close(fd);
  }
};

uint32_t Append(const char* from, const char* to) {
  std::string source;
  if (uint32_t error = AbsolutePath(from, &source)) return error;
  std::string target;
  uint32_t error = *to ? AbsolutePath(to, &target) : ERROR_NONE;
  if (error != ERROR_NONE) return error;
  // The system directory may not exist yet on a fresh host.
  mkdir(SystemDirectory().c_str(), 0755);
  LockedStore store(O_WRONLY | O_CREAT | O_APPEND);
  if (store.fd < 0) return Win32ErrorFromErrno(errno);
  std::string record = source + '\0' + target + '\0';
  ssize_t written = write(store.fd, record.data(), record.size());
  if (written != static_cast<ssize_t>(record.size())) return written < 0 ? Win32ErrorFromErrno(errno) : 112;
  return fsync(store.fd) == 0 ? ERROR_NONE : Win32ErrorFromErrno(errno);
}

uint32_t CarryOut(const PendingOperation& operation) {
  const char* from = operation.from.c_str();
  if (!operation.to.empty()) return RenamePath(from, operation.to.c_str());
  struct stat st;
  if (lstat(from, &st) != 0) return Win32ErrorFromErrno(errno);
  // rmdir removes a directory only when it is empty, as Windows does at boot.
  int result = S_ISDIR(st.st_mode) ? rmdir(from) : unlink(from);
  return result == 0 ? ERROR_NONE : Win32ErrorFromErrno(errno);
}

std::string ReadAll(int fd) {
  std::string content;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, got);
  return content;
}

}  // namespace

uint32_t ScheduleDeleteAtReboot(const char* path) {
  if (uint32_t error = SeamEnter("schedule", path)) return error;
  if (!path || !*path) return ERROR_NO_FILE;
  return Append(path, "");
}

uint32_t ScheduleRenameAtReboot(const char* from, const char* to) {
  if (uint32_t error = SeamEnter("schedule", from)) return error;
  if (!from || !*from || !to || !*to) return ERROR_NO_FILE;
  return Append(from, to);
}

uint32_t RunPendingOperations(std::vector<PendingOperation>* done) {
  done->clear();
  LockedStore store(O_RDWR);
  if (store.fd < 0) return errno == ENOENT ? ERROR_NONE : Win32ErrorFromErrno(errno);
  std::string content = ReadAll(store.fd);
  size_t at = 0;
  while (at < content.size()) {
    size_t fromEnd = content.find('\0', at);
    size_t toEnd = fromEnd == std::string::npos ? fromEnd : content.find('\0', fromEnd + 1);
    if (toEnd == std::string::npos) break;  // a record cut short by a crash
    PendingOperation operation{content.substr(at, fromEnd - at),
                               content.substr(fromEnd + 1, toEnd - fromEnd - 1), 0};
    operation.error = CarryOut(operation);
    done->push_back(operation);
    at = toEnd + 1;
  }
  return ftruncate(store.fd, 0) == 0 ? ERROR_NONE : Win32ErrorFromErrno(errno);
}

}  // namespace os
