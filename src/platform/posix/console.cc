#include "platform/console.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace os {

static_assert(SIGILL == SIGNAL_ILLEGAL && SIGFPE == SIGNAL_ARITHMETIC &&
              SIGSEGV == SIGNAL_SEGMENT && SIGTERM == SIGNAL_TERMINATE);

namespace {

std::atomic<InterruptHandler> consoleHandler{nullptr};
std::atomic<InterruptHandler> signalHandlers[NSIG];

// The signals that stand for console events, and SIGTERM, which is taken on
// the same thread so that it never lands on a thread that holds a lock.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

// The handler of a watched signal, and the number it receives: the console
// event code, or 15 for SIGTERM.
InterruptHandler HandlerFor(int signal) {
  return signal == SIGTERM ? signalHandlers[SIGTERM].load() : consoleHandler.load();
}

int NumberFor(int signal) {
  switch (signal) {
    case SIGINT:
      return CONSOLE_CTRL_C;
    case SIGQUIT:
      return CONSOLE_CTRL_BREAK;
    case SIGHUP:
      return CONSOLE_CLOSE;
    default:
      return signal;
  }
}

// Ends the process the way the signal would have without a handler.
void DefaultAction(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void* Deliver(void* signal) {
  int number = static_cast<int>(reinterpret_cast<intptr_t>(signal));
  HandlerFor(number)(NumberFor(number));
  return nullptr;
}

// Threads started here are detached.
bool StartDetached(void* (*body)(void*), void* argument) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, body, argument) != 0) return false;
  pthread_detach(thread);
  return true;
}

// Windows starts a new thread for every console event, so a second event is
// handled while the first handler still runs; each signal gets a thread of
// its own here too (or, when none can be started, this one).
void* WaitForSignals(void*) {
  sigset_t set = WatchedSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (HandlerFor(signal) == nullptr) DefaultAction(signal);
    void* argument = reinterpret_cast<void*>(static_cast<intptr_t>(signal));
    if (!StartDetached(Deliver, argument)) Deliver(argument);
  }
}

void Trampoline(int signal) {
  InterruptHandler handler = signalHandlers[signal].load();
  if (handler != nullptr) handler(signal);
  DefaultAction(signal);
}

// A stack of its own for the fault handler on the thread that installs it
// (the main flow's), so that it can still run when the fault was a stack
// overflow.
void UseAlternateStack() {
  static char memory[1 << 20];
  static bool done = false;
  if (done) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = sizeof memory;
  done = sigaltstack(&stack, nullptr) == 0;
}

}  // namespace

int SignalOf(int number) {
  switch (number) {
    case CONSOLE_CTRL_C:
      return SIGINT;
    case CONSOLE_CTRL_BREAK:
      return SIGQUIT;
    case CONSOLE_CLOSE:
      return SIGHUP;
    default:
      return number;
  }
}

bool WatchConsoleEvents(InterruptHandler handler) {
  static std::atomic<bool> watching{false};
  consoleHandler.store(handler);
  if (watching.exchange(true)) return true;
  sigset_t set = WatchedSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  return StartDetached(WaitForSignals, nullptr);
}

bool HandleSignal(int number, InterruptHandler handler) {
  if (number != SIGNAL_ILLEGAL && number != SIGNAL_ARITHMETIC && number != SIGNAL_SEGMENT &&
      number != SIGNAL_TERMINATE) {
    return false;
  }
  signalHandlers[number].store(handler);
  struct sigaction action {};
  action.sa_handler = Trampoline;
  sigemptyset(&action.sa_mask);
  // A fault inside the handler must reach it again rather than kill the
  // process while the signal is blocked.
  action.sa_flags = SA_NODEFER;
  if (number != SIGNAL_TERMINATE) {
    UseAlternateStack();
    action.sa_flags |= SA_ONSTACK;
  }
  return sigaction(number, &action, nullptr) == 0;
}

void EndProcess(int status) {
  fflush(nullptr);
  _exit(status & 0xFF);
}

void AbortProcess() {
  fflush(nullptr);
  static const char kNotice[] = "abnormal program termination\n";
  ssize_t ignored = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
  (void)ignored;
  // The Windows runtime's abort ends the process with status 3; a shell sees
  // the same number on both targets.
  _exit(3);
}

}  // namespace os
