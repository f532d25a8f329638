#pragma once

#include <cstdint>

// The system's service control manager. Errors are Win32 error numbers.
// Linux has none: it behaves as the older Windows family, whose services are
// plain programs found and stopped through their lock, so every call below
// but SystemVersion fails there with ERROR_NO_SERVICE_MANAGER.
namespace os {

constexpr uint32_t ERROR_NO_SERVICE_MANAGER = 120;  // ERROR_CALL_NOT_IMPLEMENTED

// A handle of the manager or of one service (SC_HANDLE); 0 for none.
using ServiceHandle = uintptr_t;

// GetVersion's value; on Linux one with the top bit set, the older family's mark.
uint32_t SystemVersion();

// Opens the manager of the local machine, database "ServicesActive"; 0 or the error.
uint32_t OpenServiceManager(uint32_t access, ServiceHandle* manager);

// Opens a service by name through an open manager; 0 or the error.
uint32_t OpenServiceByName(ServiceHandle manager, const char* name, uint32_t access,
                           ServiceHandle* service);

// The service's current state (QueryServiceStatus's dwCurrentState); 0 or the error.
uint32_t QueryServiceState(ServiceHandle service, uint32_t* state);

// Starts the service without arguments (StartServiceA); 0 or the error.
uint32_t StartServiceNoArgs(ServiceHandle service);

// Sends a control code to the service (ControlService); 0 or the error.
uint32_t SendServiceControl(ServiceHandle service, uint32_t control);

// Closes a handle of the manager or of a service; nothing for 0.
void CloseService(ServiceHandle handle);

}  // namespace os
