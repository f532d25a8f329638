#include "platform/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/created_modes.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/error_map.h"
#include "platform/system_calls.h"

namespace os {
namespace {

std::string Quoted(const std::string& path) { return "`" + path + "'"; }

// What is wrong with the directory at path, whose status is st, for the
// tool's state; empty when nothing is. A sticky directory keeps each entry
// to its owner, so it is good enough where the tool only makes directories
// of its own (sharing allowed).
std::string ProblemOf(const std::string& path, const struct stat& st, bool sharingAllowed) {
  char text[64];
  if (S_ISLNK(st.st_mode)) return Quoted(path) + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return Quoted(path) + " is not a directory";
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    snprintf(text, sizeof text, " is owned by uid %u", static_cast<unsigned>(st.st_uid));
    return Quoted(path) + text;
  }
  bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (shared && !(sharingAllowed && (st.st_mode & S_ISVTX))) {
    snprintf(text, sizeof text, " can be written by group or others (mode %04o)",
             static_cast<unsigned>(st.st_mode & 07777));
    return Quoted(path) + text;
  }
  return std::string();
}

// The components of an absolute path, in order.
std::vector<std::string> ComponentsOf(const std::string& absolute) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start < absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    if (end > start) parts.push_back(absolute.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

namespace system {

uint32_t CheckDirectoryTrust(const char* path, TrustUse use, std::string* problem) {
  problem->clear();
  std::string absolute;
  if (uint32_t error = AbsolutePath(path, &absolute)) return error;
  // Each step is taken from the directory before it without following a
  // link, so what is checked is what a later use of the path reaches: no
  // one else can change any of it.
  Descriptor current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (current.fd < 0 || fstat(current.fd, &st) != 0) return Win32ErrorFromErrno(errno);
  std::vector<std::string> parts = ComponentsOf(absolute);
  std::string walked;
  for (size_t i = 0; i <= parts.size(); ++i) {
    bool last = i == parts.size();
    *problem =
        ProblemOf(walked.empty() ? "/" : walked, st, !last || use == TrustUse::OwnDirectories);
    if (!problem->empty()) return ERROR_DENIED;
    if (last) break;
    walked += "/" + parts[i];
    if (fstatat(current.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Win32ErrorFromErrno(errno);
    }
    if (!S_ISDIR(st.st_mode)) continue;  // judged at the loop's next turn
    Descriptor next(
        openat(current.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0 || fstat(next.fd, &st) != 0) return Win32ErrorFromErrno(errno);
    std::swap(current.fd, next.fd);
  }
  return ERROR_NONE;
}

uint32_t MakeOwnerOnlyDirectory(const char* path) {
  if (mkdir(path, 0700) != 0) return Win32ErrorFromErrno(errno);
  // The umask may have taken bits away; it never adds any.
  return chmod(path, 0700) == 0 ? ERROR_NONE : Win32ErrorFromErrno(errno);
}

uint32_t RestrictToOwner(const char* path) {
  return chmod(path, 0600) == 0 ? ERROR_NONE : Win32ErrorFromErrno(errno);
}

std::string StateDirectory() { return SystemDirectory(); }

}  // namespace system

void AddTrustCalls(PlatformCalls* calls) {
  calls->CheckDirectoryTrust = system::CheckDirectoryTrust;
  calls->MakeOwnerOnlyDirectory = system::MakeOwnerOnlyDirectory;
  calls->RestrictToOwner = system::RestrictToOwner;
  calls->StateDirectory = system::StateDirectory;
}

void LimitCreatedModes() { SetCreatedModeMask(CreatedModeMask() | 022); }

}  // namespace os
