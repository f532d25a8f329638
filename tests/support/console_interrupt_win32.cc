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

bool SendConsoleEvent(Child* child, int event) {
  if (event == CTRL_C_EVENT) return SendCtrlC(child);
  // The routine lies at the same address in every process of this session,
  // since the system's libraries do.
  HMODULE base = GetModuleHandleA("kernelbase.dll");
  FARPROC routine = base ? GetProcAddress(base, "CtrlRoutine") : nullptr;
  if (routine == nullptr) return false;
  HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                   PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
                               FALSE, child->pid());
  if (process == nullptr) return false;
  HANDLE thread = CreateRemoteThread(process, nullptr, 0,
                                     reinterpret_cast<LPTHREAD_START_ROUTINE>(
                                         reinterpret_cast<void*>(routine)),
                                     reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0,
                                     nullptr);
  if (thread != nullptr) CloseHandle(thread);
  CloseHandle(process);
  return thread != nullptr;
}

bool SendTerminate(Child*) { return false; }

}  // namespace support

#endif  // _WIN32
