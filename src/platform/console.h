#pragma once

// Console control events and signals. The handler receives the console event
// code (0 Ctrl-C, 1 Ctrl-Break, 2 console closed, 5 log-off, 6 shut-down) or
// the signal number (4, 8, 11, 15); it is expected never to return.
namespace os {

using InterruptHandler = void (*)(int number);

// Console event codes the handler may receive.
constexpr int CONSOLE_CTRL_C = 0;
constexpr int CONSOLE_CTRL_BREAK = 1;
constexpr int CONSOLE_CLOSE = 2;

// Signal numbers the handler may receive; the same values on both targets.
constexpr int SIGNAL_ILLEGAL = 4;
constexpr int SIGNAL_ARITHMETIC = 8;
constexpr int SIGNAL_SEGMENT = 11;
constexpr int SIGNAL_TERMINATE = 15;

// Delivers console control events to handler, each on a thread of its own
// while the main flow goes on (Linux: SIGINT, SIGQUIT and SIGHUP stand for the
// events 0, 1 and 2). Call before any other thread is started: on Linux it
// blocks those signals in the calling thread, which every later thread
// inherits. False when the handler could not be installed.
bool WatchConsoleEvents(InterruptHandler handler);

// Makes handler the handler of one of the signals 4, 8, 11 and 15. The fault
// signals run it on the faulting thread, also again when it faults itself.
// Linux takes SIGTERM on the console events' thread once they are watched.
// False for another number or when the system refuses.
bool HandleSignal(int number, InterruptHandler handler);

// The number a log line gives for what the handler received: on Windows the
// console event's code or the signal's number, unchanged; on Linux the number
// of the signal that stood for the event (Ctrl-C is SIGINT, 2) or the
// signal's own.
int SignalOf(int number);

// Flushes every standard stream and ends the process at once with status
// (the low byte of it reaches a shell: -1 gives 255).
[[noreturn]] void EndProcess(int status);

// Flushes every standard stream and ends the process abnormally through the
// runtime's abort, with exit status 3 on both targets.
[[noreturn]] void AbortProcess();

}  // namespace os
