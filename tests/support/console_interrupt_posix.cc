// The Linux half of the console interrupts: plain signals.
#ifndef _WIN32

#include <signal.h>

#include "support/console_interrupt.h"

namespace support {

bool PrepareConsoleInterrupts() { return true; }

bool SendCtrlC(Child* child) { return child->Interrupt(); }

bool SendTerminate(Child* child) {
  return child->pid() != 0 && kill(static_cast<pid_t>(child->pid()), SIGTERM) == 0;
}

}  // namespace support

#endif  // !_WIN32
