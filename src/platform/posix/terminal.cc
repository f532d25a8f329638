/*
 * Reports on the standard streams as terminals and writes text straight to standard error.
 */
#include "platform/terminal.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace os {
namespace system {

bool StandardErrorIsConsole() { return isatty(STDERR_FILENO) == 1; }

}  // namespace system

bool StandardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

bool WriteStandardError(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    // A write may be partial: if 4 of 10 bytes go out, the next turn sends the other 6.
    ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // Zero also ends the loop, which might otherwise spin without progress.
    if (written <= 0) return false;
    done += size_t(written);
  }
  return true;
}

int ConsoleColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

const char* StatusSeparator() { return " \xc2\xb7 "; }

}  // namespace os
