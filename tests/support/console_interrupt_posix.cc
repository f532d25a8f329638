// The Linux half of the console interrupts: plain signals.
#ifndef _WIN32

#include <signal.h>

#include "support/console_interrupt.h"

namespace support {

bool PrepareConsoleInterrupts() { return true; }

bool SendCtrlC(Child* child) { return child->Interrupt(); }

bool SendConsoleEvent(Child* child, int event) {
  static const int signals[] = {SIGINT, SIGQUIT, SIGHUP};
  if (event < 0 || event > 2 || child->pid() == 0) return false;
  return kill(static_cast<pid_t>(child->pid()), signals[event]) == 0;
}

bool SendTerminate(Child* child) {
  return child->pid() != 0 && kill(static_cast<pid_t>(child->pid()), SIGTERM) == 0;
}

}  // namespace support

#endif  // !_WIN32
