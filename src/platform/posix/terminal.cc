#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace os {
namespace system {

bool StandardErrorIsConsole() { return isatty(STDERR_FILENO) == 1; }

}  // namespace system

bool StandardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

int ConsoleColumns() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

const char* StatusSeparator() { return " \xc2\xb7 "; }

}  // namespace os
