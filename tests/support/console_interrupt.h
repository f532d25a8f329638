#pragma once

#include "support/run_program.h"

namespace support {

// Makes this process able to deliver console events to the children it starts
// from now on. Windows: gives the process a console of its own (FreeConsole,
// then AllocConsole), which the children share, and makes the process itself
// ignore Ctrl-C. Linux: nothing to do. False when it cannot.
bool PrepareConsoleInterrupts();

// Delivers Ctrl-C to child: SIGINT on Linux, CTRL_C_EVENT to the processes of
// this console on Windows. False when it could not be sent.
bool SendCtrlC(Child* child);

// Delivers the console event of code event (0 Ctrl-C, 1 Ctrl-Break, 2 a
// closed console) to child. Linux: SIGINT, SIGQUIT or SIGHUP. Windows: Ctrl-C
// through this process's console (see PrepareConsoleInterrupts); the others
// by running the system's console control routine in the child, as the
// system does for an event (Wine's console sends no other event than
// Ctrl-C). False when it could not be sent.
bool SendConsoleEvent(Child* child, int event);

// Sends SIGTERM to child (Linux only; false on Windows, where no outside
// termination request reaches a program's handler).
bool SendTerminate(Child* child);

}  // namespace support
