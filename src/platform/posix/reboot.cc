#include "platform/reboot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/boot_place.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/error_map.h"
#include "platform/posix/pending_records.h"

// The store is the file "pending-operations" in the system directory, the
// framed records of pending_records.h in the order they were scheduled (the
// pairs of Windows' PendingFileRenameOperations). It is never written in
// place: every change writes the whole store anew beside it and renames that
// over it, so a crash leaves the old store or the new one, whole. A lock file
// beside it, which is never replaced, keeps two programs from changing it at
// once.
namespace os {
namespace {

std::string StorePath() { return SystemDirectory() + "/pending-operations"; }

uint32_t LastError() { return Win32ErrorFromErrno(errno); }

// Holds the store's lock while it lives; fd is -1 when it could not be taken.
struct StoreLock {
  int fd;
  StoreLock() : fd(open((StorePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~StoreLock() {
    if (fd >= 0) close(fd);
  }
};

// The store's records; a store that does not exist holds none.
uint32_t ReadStore(std::vector<PendingOperation>* operations) {
  operations->clear();
  int fd = open(StorePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_NONE : LastError();
  std::string content;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, size_t(got));
  uint32_t error = got < 0 ? LastError() : ERROR_NONE;
  close(fd);
  if (error == ERROR_NONE) *operations = DecodePendingRecords(content);
  return error;
}

uint32_t WriteAll(int fd, const std::string& content) {
  for (size_t at = 0; at < content.size();) {
    ssize_t written = write(fd, content.data() + at, content.size() - at);
    if (written < 0) return LastError();
    at += size_t(written);
  }
  return fsync(fd) == 0 ? ERROR_NONE : LastError();
}

// Replaces the store by operations: written whole beside it, flushed to disk,
// renamed over it, and the rename itself made durable.
uint32_t WriteStore(const std::vector<PendingOperation>& operations) {
  std::string content;
  for (const PendingOperation& operation : operations) {
    content += EncodePendingRecord(operation.from, operation.to);
  }
  std::string store = StorePath(), fresh = store + ".new";
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return LastError();
  uint32_t error = WriteAll(fd, content);
  if (close(fd) != 0 && error == ERROR_NONE) error = LastError();
  if (error == ERROR_NONE && rename(fresh.c_str(), store.c_str()) != 0) error = LastError();
  if (error != ERROR_NONE) {
    unlink(fresh.c_str());
    return error;
  }
  int dir = open(SystemDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return LastError();
  error = fsync(dir) == 0 ? ERROR_NONE : LastError();
  close(dir);
  return error;
}

// from and to as the store keeps them: absolute, to empty for a delete.
uint32_t StoredForm(const char* from, const char* to, PendingOperation* operation) {
  if (uint32_t error = AbsolutePath(from, &operation->from)) return error;
  operation->to.clear();
  return to && *to ? AbsolutePath(to, &operation->to) : ERROR_NONE;
}

uint32_t Append(const char* from, const char* to) {
  PendingOperation added{};
  if (uint32_t error = StoredForm(from, to, &added)) return error;
  // The system directory may not exist yet on a fresh host.
  mkdir(SystemDirectory().c_str(), 0755);
  StoreLock lock;
  if (lock.fd < 0) return LastError();
  std::vector<PendingOperation> operations;
  if (uint32_t error = ReadStore(&operations)) return error;
  operations.push_back(added);
  return WriteStore(operations);
}

// Renames as RenamePath does, never over a name that exists.
uint32_t RenameNoReplace(int fromDir, const char* fromName, int toDir, const char* toName) {
  if (renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE) == 0) return ERROR_NONE;
  if (errno != EINVAL) return LastError();
  struct stat st;
  if (fstatat(toDir, toName, &st, AT_SYMLINK_NOFOLLOW) == 0) return ERROR_EXISTS;
  return renameat(fromDir, fromName, toDir, toName) == 0 ? ERROR_NONE : LastError();
}

// Each name is acted on from its directory, reached by OpenBootParent: a
// link planted since the run never carries a delete or a rename elsewhere.
uint32_t CarryOut(const PendingOperation& operation) {
  std::string fromName, toName;
  Descriptor from(OpenBootParent(operation.from, &fromName));
  if (from.fd < 0) return LastError();
  if (!operation.to.empty()) {
    Descriptor to(OpenBootParent(operation.to, &toName));
    if (to.fd < 0) return LastError();
    return RenameNoReplace(from.fd, fromName.c_str(), to.fd, toName.c_str());
  }
  struct stat st;
  if (fstatat(from.fd, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  // A directory goes only when it is empty, as Windows does at boot.
  int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  return unlinkat(from.fd, fromName.c_str(), flags) == 0 ? ERROR_NONE : LastError();
}

}  // namespace

namespace system {

uint32_t ScheduleDeleteAtReboot(const char* path) {
  if (!path || !*path) return ERROR_NO_FILE;
  return Append(path, "");
}

uint32_t ScheduleRenameAtReboot(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) return ERROR_NO_FILE;
  return Append(from, to);
}

uint32_t CancelScheduledOperation(const char* from, const char* to) {
  if (!from || !*from) return ERROR_NO_FILE;
  PendingOperation cancelled{};
  if (uint32_t error = StoredForm(from, to, &cancelled)) return error;
  StoreLock lock;
  if (lock.fd < 0) return errno == ENOENT ? ERROR_NOT_SCHEDULED : LastError();
  std::vector<PendingOperation> operations;
  if (uint32_t error = ReadStore(&operations)) return error;
  for (size_t i = operations.size(); i-- > 0;) {
    if (operations[i].from != cancelled.from || operations[i].to != cancelled.to) continue;
    operations.erase(operations.begin() + long(i));
    return WriteStore(operations);
  }
  return ERROR_NOT_SCHEDULED;
}

uint32_t RunPendingOperations(std::vector<PendingOperation>* done) {
  done->clear();
  StoreLock lock;
  if (lock.fd < 0) return errno == ENOENT ? ERROR_NONE : LastError();
  if (uint32_t error = ReadStore(done)) return error;
  for (PendingOperation& operation : *done) operation.error = CarryOut(operation);
  return done->empty() ? ERROR_NONE : WriteStore({});
}

}  // namespace system

}  // namespace os
