#include "platform/terminal.h"

#include <unistd.h>

namespace os {

bool StandardErrorIsConsole() { return isatty(STDERR_FILENO) == 1; }

const char* StatusSeparator() { return " \xc2\xb7 "; }

}  // namespace os
