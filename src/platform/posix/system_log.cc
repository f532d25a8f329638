#include "platform/system_log.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace os {
namespace system {

// Opened per entry: a run writes one, and it must not keep a descriptor
// that a script it runs would inherit.
uint32_t WriteSystemLog(bool failed, const char* text) {
  openlog("quorvel", LOG_PID | LOG_NDELAY, LOG_USER);
  syslog(failed ? LOG_ERR : LOG_INFO, "%s", text);
  closelog();
  return 0;
}

std::string AccountName() {
  uid_t uid = geteuid();
  char buffer[4096];
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace system

bool ExitCodesHave32Bits() { return false; }

// The errno value whose Win32 number error is, for its text: the inverse
// of the mapping the calls use.
std::string ErrorText(uint32_t error) {
  static const struct {
    uint32_t win32;
    int errnoValue;
  } kinds[] = {{2, ENOENT},      {3, ENOTDIR},  {4, EMFILE},         {5, EACCES},   {6, EBADF},
               {8, ENOMEM},      {17, EXDEV},   {32, EBUSY},         {87, EINVAL},  {112, ENOSPC},
               {145, ENOTEMPTY}, {183, EEXIST}, {206, ENAMETOOLONG}, {1921, ELOOP}, {31, EIO}};
  for (const auto& kind : kinds)
    if (kind.win32 == error) return strerror(kind.errnoValue);
  return std::string();
}

std::string NarrowToUtf8(const std::string& text) { return text; }

void AddSystemLogCalls(PlatformCalls* calls) {
  calls->WriteSystemLog = system::WriteSystemLog;
  calls->AccountName = system::AccountName;
}

}  // namespace os
