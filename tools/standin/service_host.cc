#include <atomic>
#include <cstdio>

#include "standin.h"

#ifdef _WIN32
#include "platform/win32/windows_gate.h"

namespace {

const StandinOptions* gOptions = nullptr;
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
std::atomic<bool> gManagerStop{false};
// Remembers the last reported state so that an interrogation can repeat it; both threads write it.
std::atomic<DWORD> gState{SERVICE_START_PENDING};

void Report(DWORD state) {
  gState = state;
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Stop is accepted only while running, and running is reported only once the lock is held.
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 3000;
  SetServiceStatus(gStatusHandle, &status);
}

DWORD WINAPI Handler(DWORD control, DWORD /*type*/, void* /*data*/, void* /*context*/) {
  if (control == SERVICE_CONTROL_STOP) {
    // An ignoring stand-in takes the control and goes on running.
    if (gOptions->ignoreStop) return NO_ERROR;
    gManagerStop = true;
    Report(SERVICE_STOP_PENDING);
    return NO_ERROR;
  }
  if (control == SERVICE_CONTROL_INTERROGATE) {
    Report(gState);
    return NO_ERROR;
  }
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void ReportRunning() { Report(SERVICE_RUNNING); }

void WINAPI ServiceMain(DWORD /*argc*/, char** /*argv*/) {
  gStatusHandle = RegisterServiceCtrlHandlerExA(gOptions->service.c_str(), Handler, nullptr);
  if (!gStatusHandle) return;
  Report(SERVICE_START_PENDING);
  RunStandin(*gOptions, &gManagerStop, ReportRunning);
  Report(SERVICE_STOPPED);
}

}  // namespace

int RunStandinService(const StandinOptions& options) {
  gOptions = &options;
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(options.service.c_str()), ServiceMain},
                                  {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    fprintf(stderr, "standin: not started by the service manager: error %lu\n", GetLastError());
    return 3;
  }
  return 0;
}

#else

int RunStandinService(const StandinOptions& /*options*/) {
  fprintf(stderr, "standin: this system has no service manager to run under\n");
  return 3;
}

#endif
