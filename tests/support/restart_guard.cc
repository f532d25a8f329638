#include "support/restart_guard.h"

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

}  // namespace support
