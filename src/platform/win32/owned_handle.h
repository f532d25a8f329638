#pragma once

#include "platform/win32/windows_gate.h"

namespace os {

// A handle closed on destruction; null and INVALID_HANDLE_VALUE hold none.
struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Reset(nullptr); }
  // Closes the handle held, if any, and holds h instead.
  void Reset(HANDLE h) {
    if (handle != nullptr) CloseHandle(handle);
    handle = h;
  }
};

}  // namespace os
