/*
 * Makes tests take turns around a simulated restart: on Windows the constructor blocks on a named
 * mutex until the current holder's destructor releases it, elsewhere both do nothing, and the
 * restart itself is a child process run to its end.
 */
#include "support/restart_guard.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/run_program.h"

#ifdef _WIN32
#include "platform/win32/windows_gate.h"
#endif

namespace support {

#ifdef _WIN32
RestartGuard::RestartGuard() : mutex_(CreateMutexA(nullptr, FALSE, "Global\\quorvel-test-restart")) {
  if (mutex_) WaitForSingleObject(mutex_, INFINITE);
}

RestartGuard::~RestartGuard() {
  if (!mutex_) return;
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}
#else
RestartGuard::RestartGuard() : mutex_(nullptr) {}
RestartGuard::~RestartGuard() {}
#endif

void SimulateRestart(const std::string& systemDir, std::string* output) {
  RunResult result =
      os::PathSeparator() == '/'
          ? RunProgram({BinPath("quorvel-pending-test")}, "", {{"QUORVEL_SYSTEM_DIR", systemDir}})
          : RunProgram({"C:\\windows\\system32\\wineboot.exe", "-r"});
  // On failure ASSERT_EQ returns from this void function, so *output keeps its old content.
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  if (output != nullptr) *output = result.out;
}

}  // namespace support
