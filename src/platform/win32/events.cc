#include "platform/events.h"

#include "platform/win32/windows_gate.h"

namespace os {
namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

void NamedEvent::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

namespace system {

uint32_t OpenNamedEvent(const char* name, uint32_t access, bool inherit, NamedEvent* event) {
  event->Close();
  HANDLE handle = OpenEventA(access, inherit ? TRUE : FALSE, name);
  if (handle == nullptr) return GetLastError();
  event->handle_ = reinterpret_cast<intptr_t>(handle);
  return 0;
}

uint32_t SignalNamedEvent(const NamedEvent& event) {
  if (!event.IsOpen()) return ERROR_INVALID_HANDLE;
  return SetEvent(AsHandle(event.handle_)) ? 0 : GetLastError();
}

uint32_t CreateNamedEvent(const char* name, NamedEvent* event) {
  event->Close();
  // A NULL DACL lets every process open the event, whichever account and
  // session it runs in; a service and the tool rarely share either.
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE)) {
    return GetLastError();
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  // Auto-reset: each signal wakes one holder, so every holder of a shared
  // event is reached by a signal of its own.
  HANDLE handle = CreateEventA(&attributes, FALSE, FALSE, name);
  if (handle == nullptr) return GetLastError();
  event->handle_ = reinterpret_cast<intptr_t>(handle);
  return 0;
}

uint32_t WaitNamedEvent(const NamedEvent& event, uint32_t milliseconds, bool* signalled) {
  *signalled = false;
  if (!event.IsOpen()) return ERROR_INVALID_HANDLE;
  DWORD outcome = WaitForSingleObject(AsHandle(event.handle_), milliseconds);
  if (outcome == WAIT_OBJECT_0) {
    *signalled = true;
    return 0;
  }
  return outcome == WAIT_TIMEOUT ? 0 : GetLastError();
}

}  // namespace system

}  // namespace os
