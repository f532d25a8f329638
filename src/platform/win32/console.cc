#include "platform/console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/windows_gate.h"

namespace os {

static_assert(SIGILL == SIGNAL_ILLEGAL && SIGFPE == SIGNAL_ARITHMETIC &&
              SIGSEGV == SIGNAL_SEGMENT && SIGTERM == SIGNAL_TERMINATE);

namespace {

InterruptHandler consoleHandler = nullptr;
InterruptHandler signalHandlers[NSIG];

// The system calls this on a thread it creates for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  InterruptHandler handler = consoleHandler;
  if (handler == nullptr) return FALSE;
  handler(static_cast<int>(event));
  return TRUE;
}

void Trampoline(int number) {
  // The runtime resets a signal to its default before calling the handler;
  // re-arm it so that a fault inside the handler reaches the handler again.
  signal(number, Trampoline);
  InterruptHandler handler = signalHandlers[number];
  if (handler != nullptr) handler(number);
  abort();
}

}  // namespace

// A console event's code is what Windows names it by (0 Ctrl-C, 1 Ctrl-Break,
// 2 a closed console, 5 a log-off, 6 a shut-down), so it is given unchanged.
int SignalOf(int number) { return number; }

bool WatchConsoleEvents(InterruptHandler handler) {
  consoleHandler = handler;
  return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

bool HandleSignal(int number, InterruptHandler handler) {
  if (number != SIGNAL_ILLEGAL && number != SIGNAL_ARITHMETIC && number != SIGNAL_SEGMENT &&
      number != SIGNAL_TERMINATE) {
    return false;
  }
  signalHandlers[number] = handler;
  return signal(number, Trampoline) != SIG_ERR;
}

void EndProcess(int status) {
  fflush(nullptr);
  _exit(status);
}

void AbortProcess() {
  fflush(nullptr);
  abort();
}

}  // namespace os
