#include "product/product_stop.h"

#include <cstring>

#include "front/run_settings.h"
#include "journal/file_helpers.h"
#include "log/log.h"
#include "product/service_control.h"

namespace {

constexpr size_t LOCK_NAME_SIZE = 256;

// The product's name in messages: its long name, else its service name (what
// the administrator sees in the service list), else a plain description.
const char* ProductDisplayName() {
  if (Settings.LongName && *Settings.LongName) return Settings.LongName;
  if (Settings.ServiceName && *Settings.ServiceName) return Settings.ServiceName;
  return "The product";
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

int StopProductInstance(const char* service, const char* lock) {
  const char* name = ProductDisplayName();
  if (ServiceIsRunning(service, lock)) {
    LogPrint("%s is running as a service. Stopping...\n", name);
    if (ServiceStop(service, lock, PRODUCT_STOP_TIMEOUT)) {
      LogPrint("%s has stopped.\n", name);
      return 1;
    }
    LogPrint("%s failed to stop.\n", name);
  } else {
    LogPrint("%s is not running as a service.\n", name);
  }
  LogWrite("Checking for process via lock `%s'\n", lock);
  if (LockHeld(lock)) {
    LogPrint("%s is still running as an application. Stopping...\n", name);
    if (LockStop(lock, PRODUCT_STOP_TIMEOUT) != 1) {
      LogPrint("%s failed to stop.\n", service);
      return 0;
    }
    LogPrint("%s has stopped.\n", name);
  }
  return 2;
}

int StopProduct() {
  const char* pattern = OrEmpty(Settings.LockName);
  const char* service = OrEmpty(Settings.ServiceName);
  char lock[LOCK_NAME_SIZE];
  ResolveLockName(pattern, lock, sizeof lock);
  // The resolver leaves a name it cannot hold empty; going on would skip a
  // product that may be running.
  if (*pattern && !*lock) {
    LogPrint("The lock name `%s' is too long: cannot tell whether %s is running.\n", pattern,
             ProductDisplayName());
    return 0;
  }
  int result = 2;
  while (*lock) {
    int pass = StopProductInstance(service, lock);
    if (pass == 0) return 0;
    if (pass == 1) result = 1;
    // Another instance may still hold the lock, e.g. an application that ran
    // beside the service just stopped: go round again for it.
    if (!LockHeld(lock)) lock[0] = '\0';
  }
  return result;
}

void RestartProduct() {
  LogPrint("Restarting %s service.\n", ProductDisplayName());
  ServiceStart(OrEmpty(Settings.ServiceName));
}
