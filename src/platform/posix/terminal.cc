/*
 * Tells through isatty whether standard error is a terminal, and supplies a UTF-8 middle dot
 * between spaces as separator.
 */
#include "platform/terminal.h"

#include <unistd.h>

#include "platform/system_calls.h"

namespace os {
namespace system {

bool StandardErrorIsConsole() { return isatty(STDERR_FILENO) == 1; }

}  // namespace system

const char* StatusSeparator() { return " \xc2\xb7 "; }

void AddTerminalCalls(PlatformCalls* calls) {
  calls->StandardErrorIsConsole = system::StandardErrorIsConsole;
}

}  // namespace os
