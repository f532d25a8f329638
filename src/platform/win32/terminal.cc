#include "platform/terminal.h"

#include "platform/win32/windows_gate.h"

namespace os {

bool StandardErrorIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

const char* StatusSeparator() { return " - "; }

}  // namespace os
