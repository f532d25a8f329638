/*
 * Answers for a system without a service manager: each call that returns an error code gives
 * ERROR_NO_SERVICE_MANAGER, whatever its arguments.
 */
#include "platform/services.h"

namespace os {

namespace system {

uint32_t SystemVersion() { return 0x80000000u; }

// Zeroes the handle before failing, so a caller that ignores the error doesn't read an unset
// value.
uint32_t OpenServiceManager(uint32_t /*access*/, ServiceHandle* manager) {
  *manager = 0;
  return ERROR_NO_SERVICE_MANAGER;
}

uint32_t OpenServiceByName(ServiceHandle /*manager*/, const char* /*name*/,
                           uint32_t /*access*/, ServiceHandle* service) {
  *service = 0;
  return ERROR_NO_SERVICE_MANAGER;
}

uint32_t QueryServiceState(ServiceHandle /*service*/, uint32_t* state) {
  *state = 0;
  return ERROR_NO_SERVICE_MANAGER;
}

uint32_t StartServiceNoArgs(ServiceHandle /*service*/) { return ERROR_NO_SERVICE_MANAGER; }

uint32_t SendServiceControl(ServiceHandle /*service*/, uint32_t /*control*/) {
  return ERROR_NO_SERVICE_MANAGER;
}

// Nothing to release, as no open here yields a nonzero handle.
void CloseService(ServiceHandle /*handle*/) {}

}  // namespace system

}  // namespace os
