#include "platform/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <deque>

#include "platform/files.h"
#include "platform/posix/created_modes.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/error_map.h"

namespace os {
namespace {

std::string Quoted(const std::string& path) { return "`" + path + "'"; }

// Who besides the owner may write what has mode, for a message.
std::string WritersOf(const struct stat& st) {
  if (st.st_mode & S_IWOTH) return "every account";
  return "the members of gid " + std::to_string(st.st_gid);
}

// What is wrong with the entry at path, whose status is st, for the
// tool's use; empty when nothing is. A sticky directory keeps each entry
// to its owner, so it is good enough where sharing is allowed; a plain
// file is acceptable only where fileAllowed.
std::string ProblemOf(const std::string& path, const struct stat& st, bool sharingAllowed,
                      bool fileAllowed) {
  char text[64];
  if (S_ISLNK(st.st_mode)) return Quoted(path) + " is a symbolic link";
  if (!S_ISDIR(st.st_mode) && !(fileAllowed && S_ISREG(st.st_mode)))
    return Quoted(path) + (fileAllowed ? " is no regular file" : " is not a directory");
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    snprintf(text, sizeof text, " is owned by uid %u", static_cast<unsigned>(st.st_uid));
    return Quoted(path) + text;
  }
  bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (shared && !(sharingAllowed && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))) {
    snprintf(text, sizeof text, " (mode %04o)", static_cast<unsigned>(st.st_mode & 07777));
    return Quoted(path) + " can be written by " + WritersOf(st) + text;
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

// The directory above walked, an absolute path by name ("" for "/").
std::string ParentOf(const std::string& walked) {
  size_t cut = walked.find_last_of('/');
  return cut == std::string::npos ? std::string() : walked.substr(0, cut);
}

// Puts the target of the link name in *current in front of *parts, and
// goes back to "/" for an absolute one; 0 or the error.
uint32_t FollowLink(Descriptor* current, const std::string& name, std::string* walked,
                    std::deque<std::string>* parts) {
  char target[PATH_MAX];
  ssize_t length = readlinkat(current->fd, name.c_str(), target, sizeof target - 1);
  if (length < 0) return Win32ErrorFromErrno(errno);
  target[length] = '\0';
  std::string text(target);
  if (text.empty()) return Win32ErrorFromErrno(ENOENT);
  if (text[0] == '/') {
    Descriptor top(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.fd < 0) return Win32ErrorFromErrno(errno);
    std::swap(current->fd, top.fd);
    walked->clear();
  }
  std::vector<std::string> more = ComponentsOf("/" + text);
  for (auto part = more.rbegin(); part != more.rend(); ++part) {
    if (*part != ".") parts->push_front(*part);
  }
  return ERROR_NONE;
}

}  // namespace

namespace system {

uint32_t CheckDirectoryTrust(const char* path, TrustUse use, std::string* problem) {
  problem->clear();
  std::string absolute;
  if (uint32_t error = AbsolutePath(path, &absolute)) return error;
  // Each step is taken from the directory before it without following a
  // link, so what is checked is what a later use of the path reaches: no
  // one else can change any of it. Only a program's way follows a link,
  // standing in a directory that passed: nobody else can re-point it.
  Descriptor current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (current.fd < 0 || fstat(current.fd, &st) != 0) return Win32ErrorFromErrno(errno);
  std::deque<std::string> parts;
  for (std::string& part : ComponentsOf(absolute)) parts.push_back(std::move(part));
  std::string walked;
  bool file = use == TrustUse::Installation || use == TrustUse::Program;
  for (int links = 0;;) {
    bool last = parts.empty();
    *problem = ProblemOf(walked.empty() ? "/" : walked, st,
                         !last || use == TrustUse::OwnDirectories, last && file);
    if (!problem->empty()) return ERROR_DENIED;
    if (last) return ERROR_NONE;
    std::string part = std::move(parts.front());
    parts.pop_front();
    if (fstatat(current.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Win32ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode) && use == TrustUse::Program) {
      if (++links > 40) return Win32ErrorFromErrno(ELOOP);
      if (uint32_t error = FollowLink(&current, part, &walked, &parts)) return error;
      if (fstat(current.fd, &st) != 0) return Win32ErrorFromErrno(errno);
      continue;
    }
    walked = part == ".." ? ParentOf(walked) : walked + "/" + part;
    if (!S_ISDIR(st.st_mode)) continue;  // judged at the loop's next turn
    Descriptor next(
        openat(current.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0 || fstat(next.fd, &st) != 0) return Win32ErrorFromErrno(errno);
    std::swap(current.fd, next.fd);
  }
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

void LimitCreatedModes() { SetCreatedModeMask(CreatedModeMask() | 022); }

}  // namespace os
