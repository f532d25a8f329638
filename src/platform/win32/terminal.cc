/*
 * Tells whether standard error is a console, by whether GetConsoleMode succeeds: it fails for a
 * file or pipe.
 */
#include "platform/terminal.h"

#include "platform/system_calls.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace system {

bool StandardErrorIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace system

const char* StatusSeparator() { return " - "; }

void AddTerminalCalls(PlatformCalls* calls) {
  calls->StandardErrorIsConsole = system::StandardErrorIsConsole;
}

}  // namespace os
