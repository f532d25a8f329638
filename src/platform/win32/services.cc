#include "platform/services.h"

#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// Undoes the cast made by the two open functions, so only handles from them belong here.
SC_HANDLE AsHandle(ServiceHandle handle) { return reinterpret_cast<SC_HANDLE>(handle); }

}  // namespace

namespace system {

// The major version is in the lowest byte and the minor in the next: 6.2 has the low word 0x0206.
uint32_t SystemVersion() { return GetVersion(); }

uint32_t OpenServiceManager(uint32_t access, ServiceHandle* manager) {
  // The null machine name means the local computer. On failure the caller's handle becomes null,
  // which CloseService accepts.
  SC_HANDLE handle = OpenSCManagerA(nullptr, "ServicesActive", access);
  *manager = reinterpret_cast<ServiceHandle>(handle);
  return handle ? 0 : GetLastError();
}

uint32_t OpenServiceByName(ServiceHandle manager, const char* name, uint32_t access,
                           ServiceHandle* service) {
  SC_HANDLE handle = OpenServiceA(AsHandle(manager), name, access);
  *service = reinterpret_cast<ServiceHandle>(handle);
  return handle ? 0 : GetLastError();
}

// On failure the state is 0, which is no service state, as those start at 1.
uint32_t QueryServiceState(ServiceHandle service, uint32_t* state) {
  SERVICE_STATUS status = {};
  *state = 0;
  if (!QueryServiceStatus(AsHandle(service), &status)) return GetLastError();
  *state = status.dwCurrentState;
  return 0;
}

// Success means the start was begun; QueryServiceState tells when the service is running.
uint32_t StartServiceNoArgs(ServiceHandle service) {
  return StartServiceA(AsHandle(service), 0, nullptr) ? 0 : GetLastError();
}

uint32_t SendServiceControl(ServiceHandle service, uint32_t control) {
  // ControlService requires somewhere to put the status, which isn't used here.
  SERVICE_STATUS status = {};
  return ControlService(AsHandle(service), control, &status) ? 0 : GetLastError();
}

void CloseService(ServiceHandle handle) {
  if (handle) CloseServiceHandle(AsHandle(handle));
}

}  // namespace system

}  // namespace os
