#include "platform/system_log.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include "base/c_errno.h"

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

std::string SystemErrorText(uint32_t error) { return ErrorText(error); }

std::string NarrowToUtf8(const std::string& text) { return text; }

}  // namespace os
