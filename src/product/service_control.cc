#include "product/service_control.h"

#include <string>

#include "log/progress.h"
#include "platform/files.h"
#include "platform/platform_calls.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace {

void DiscardServiceLog(const char* /*format*/, ...) {}

// The longest texts this module passes on. A longer one is never cut short:
// a cut lock name or command line would reach a different program.
constexpr size_t LOCK_GLOBAL_NAME_MAX = 1023;
constexpr size_t RUN_SERVICES_VALUE_MAX = 255;
constexpr size_t SYSTEM_DIR_MAX = 255;

// A manager or service handle, closed on every path out.
struct ScopedService {
  os::ServiceHandle handle = 0;
  ~ScopedService() {
    if (handle) os::CloseService(handle);
  }
};

int PollsFor(int timeout) { return timeout * 1000 / static_cast<int>(SERVICE_POLL_MS); }

}  // namespace

void (*ServiceLogHook)(const char* format, ...) = DiscardServiceLog;

int ServiceOlderFamily() { return (os::SystemVersion() & 0x80000000u) != 0; }

os::NamedEvent LockOpen(uint32_t access, int inherit, const char* name) {
  os::NamedEvent event;
  if (os::OpenNamedEvent(name, access, inherit != 0, &event) == 0) return event;
  std::string global = std::string("Global\\") + name;
  if (global.size() <= LOCK_GLOBAL_NAME_MAX) {
    os::OpenNamedEvent(global.c_str(), access, inherit != 0, &event);
  }
  return event;
}

int LockHeld(const char* name) { return LockOpen(EVENT_ALL_ACCESS, 0, name).IsOpen() ? 1 : 0; }

int LockStop(const char* name, int timeout) {
  const int polls = PollsFor(timeout);
  int count = 0;
  for (;;) {
    os::NamedEvent event = LockOpen(EVENT_ALL_ACCESS, 0, name);
    if (!event.IsOpen()) return 1;
    os::SignalNamedEvent(event);
    event.Close();
    os::Sleep(SERVICE_POLL_MS);
    if (++count >= polls) return 0;
    ProgressWaiting(name, static_cast<int>(count * SERVICE_POLL_MS / 1000));
  }
}

int ServiceIsRunning(const char* service, const char* lock) {
  if (ServiceOlderFamily()) return LockHeld(lock);
  ScopedService manager, handle;
  uint32_t state = 0;
  if (os::OpenServiceManager(GENERIC_READ, &manager.handle) != 0) return 0;
  if (os::OpenServiceByName(manager.handle, service, GENERIC_READ, &handle.handle) != 0) {
    return 0;
  }
  if (os::QueryServiceState(handle.handle, &state) != 0) return 0;
  return state != SERVICE_STOPPED && state != SERVICE_STOP_PENDING;
}

namespace {

// Runs the command line registered for the service under RunServices, in the
// system directory, without waiting for it.
int StartRegisteredProgram(const char* service) {
  std::string command;
  os::RegistryResult read = os::RegistryReadValue(RUN_SERVICES_KEY, service, &command);
  if (read.error != 0 && read.stage == os::REGISTRY_AT_KEY) {
    ServiceLogHook("Failed to open RunServices registry key.\n");
    return 0;
  }
  // A command line longer than the registered value's buffer would be run cut.
  if (read.error != 0 || command.size() > RUN_SERVICES_VALUE_MAX) {
    ServiceLogHook("Failed to query RunServices value `%s'. Is the service registered?\n", service);
    return 0;
  }
  std::string systemDir = os::SystemDirectory();
  ServiceLogHook("Windows system directory is: %s\n", systemDir.c_str());
  ServiceLogHook("Got service path for %s: %s\n", service, command.c_str());
  uint32_t pid = 0, error = os::ERROR_TOO_LONG;
  if (systemDir.size() > SYSTEM_DIR_MAX ||
      !os::StartProcess(command.c_str(), systemDir.c_str(), &pid, &error)) {
    ServiceLogHook("CreateProcess failed to start service. Error %#x\n", error);
    return 0;
  }
  ServiceLogHook("Service started: PID %lu\n", static_cast<unsigned long>(pid));
  return 1;
}

int StartFailed(uint32_t error) {
  ServiceLogHook("ServiceStart: Failed to start due to error %lu\n",
                 static_cast<unsigned long>(error));
  return 0;
}

// Waits while the service is start-pending. Whatever state ends the pending
// counts as started, stopped too: the manager has carried out the start and
// the service itself decided how it went. The last poll is the time-out,
// whatever it finds.
int AwaitStart(os::ServiceHandle service) {
  for (int poll = 1;; ++poll) {
    uint32_t state = SERVICE_START_PENDING;
    uint32_t error = os::QueryServiceState(service, &state);
    os::Sleep(SERVICE_POLL_MS);
    if (poll == SERVICE_START_POLLS) break;
    if (error != 0) return StartFailed(error);
    if (state != SERVICE_START_PENDING) return 1;
  }
  ServiceLogHook("ServiceStart: Timeout waiting for service start.\n");
  return 0;
}

// Opens the service manager and the service name in it, both with full
// access; false, with the failure logged under caller, when either will not open.
bool OpenForControl(const char* caller, const char* name, ScopedService* manager,
                    ScopedService* service) {
  uint32_t error = os::OpenServiceManager(SC_MANAGER_ALL_ACCESS, &manager->handle);
  if (error != 0) {
    ServiceLogHook("%s: Failed to open SCM: %lu\n", caller, static_cast<unsigned long>(error));
    return false;
  }
  error = os::OpenServiceByName(manager->handle, name, SERVICE_ALL_ACCESS, &service->handle);
  if (error != 0) {
    ServiceLogHook("%s: Failed to open service %s: %lu\n", caller, name,
                   static_cast<unsigned long>(error));
    return false;
  }
  return true;
}

int StartThroughManager(const char* name) {
  ScopedService manager, service;
  if (!OpenForControl("ServiceStart", name, &manager, &service)) return 0;
  uint32_t kept = os::StartServiceNoArgs(service.handle);
  if (kept != 0) {
    os::Sleep(SERVICE_RETRY_MS);
    kept = os::StartServiceNoArgs(service.handle);
  }
  uint32_t state = 0;
  uint32_t queryError = os::QueryServiceState(service.handle, &state);
  if (queryError == 0 && state == SERVICE_START_PENDING) return AwaitStart(service.handle);
  if (kept == ERROR_SERVICE_ALREADY_RUNNING) {
    ServiceLogHook("ServiceStart: Service is already running.\n");
    return 1;
  }
  if (kept != 0) return StartFailed(kept);
  // Started at once: it counts when the manager sees it anything but stopped.
  if (queryError != 0) return StartFailed(queryError);
  return state == SERVICE_STOPPED ? StartFailed(ERROR_SERVICE_NOT_ACTIVE) : 1;
}

// Sends the stop control and polls until the service is stopped or the polls
// of the time-out are used up.
int StopThroughManager(const char* name, int timeout) {
  ScopedService manager, service;
  if (!OpenForControl("ServiceStop", name, &manager, &service)) return 0;
  uint32_t error = os::SendServiceControl(service.handle, SERVICE_CONTROL_STOP);
  if (error == ERROR_SERVICE_NOT_ACTIVE) {
    ServiceLogHook("ServiceStop: Service is already stopped.\n");
    return 1;
  }
  if (error != 0) {
    ServiceLogHook("ServiceStop: Failed to stop due to error %lu\n",
                   static_cast<unsigned long>(error));
    return 0;
  }
  // At least one look, also with a time-out of 0: the control may have
  // stopped the service at once.
  const int polls = PollsFor(timeout);
  uint32_t state = SERVICE_STOP_PENDING;
  int count = 0;
  do {
    os::Sleep(SERVICE_POLL_MS);
    ++count;
    ProgressWaiting(name, static_cast<int>(count * SERVICE_POLL_MS / 1000));
    if (os::QueryServiceState(service.handle, &state) != 0) {
      state = SERVICE_STOP_PENDING;
      break;
    }
  } while (state != SERVICE_STOPPED && count < polls);
  return state == SERVICE_STOPPED;
}

// A service can linger after its stop was reported; look again a few times.
int ConfirmStopped(const char* service, const char* lock, int result) {
  if (!ServiceIsRunning(service, lock)) return result;
  int stopped = 0;
  for (int check = 1; check <= SERVICE_STOP_CHECKS && !stopped; ++check) {
    os::Sleep(SERVICE_POLL_MS);
    ServiceLogHook("ServiceSTop: %d Checking if service %s has stopped: ", check, service);
    stopped = !ServiceIsRunning(service, lock);
    ServiceLogHook("%s\n", stopped ? "True" : "False");
  }
  return stopped;
}

}  // namespace

int ServiceStart(const char* service) {
  return ServiceOlderFamily() ? StartRegisteredProgram(service) : StartThroughManager(service);
}

int ServiceStop(const char* service, const char* lock, int timeout) {
  ServiceLogHook("ServiceStop: Stopping %s, timeout=%d sec\n", service, timeout);
  int result =
      ServiceOlderFamily() ? LockStop(lock, timeout) : StopThroughManager(service, timeout);
  result = ConfirmStopped(service, lock, result);
  ServiceLogHook("ServiceStop: %s\n", result ? "SUCCESS" : "FAILED");
  return result;
}
