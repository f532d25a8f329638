#include "platform/terminal.h"

#include "platform/win32/windows_gate.h"

namespace os {
namespace system {

bool StandardErrorIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace system

bool StandardOutputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool WriteStandardError(const std::string& text) {
  std::string lines;
  for (char c : text) lines += c == '\n' ? "\r\n" : std::string(1, c);
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  for (size_t done = 0; done < lines.size();) {
    DWORD written = 0;
    if (!WriteFile(handle, lines.data() + done, DWORD(lines.size() - done), &written, nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

int ConsoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

const char* StatusSeparator() { return " - "; }

}  // namespace os
