// The Windows half of the console interrupts: a console of the test's own,
// shared with its children, and CTRL_C_EVENT sent to all of it.
#ifdef _WIN32

#include "platform/win32/windows_gate.h"
#include "support/console_interrupt.h"

namespace support {

namespace {

// The test process receives its own Ctrl-C too; it only passes it by.
BOOL WINAPI IgnoreEvent(DWORD) { return TRUE; }

}  // namespace

bool PrepareConsoleInterrupts() {
  static bool ready = false;
  if (ready) return true;
  // Without a console of its own (stdio are pipes under the test runner)
  // there is nothing to send the event through; a fresh one is headless.
  FreeConsole();
  if (!AllocConsole()) return false;
  SetConsoleCtrlHandler(IgnoreEvent, TRUE);
  ready = true;
  return true;
}

bool SendCtrlC(Child*) { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0; }

bool SendTerminate(Child*) { return false; }

}  // namespace support

#endif  // _WIN32
