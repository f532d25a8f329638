#include "product/product_stop.h"

#include <string>

#include "journal/file_helpers.h"
#include "log/log.h"
#include "log/run_report.h"
#include "product/service_control.h"

namespace {

constexpr size_t LOCK_NAME_SIZE = 256;

// The product's name in messages: its long name, else its service name (what
// the administrator sees in the service list), else a plain description.
const char* ProductDisplayName(const ProductNames& names) {
  if (names.longName && *names.longName) return names.longName;
  if (names.serviceName && *names.serviceName) return names.serviceName;
  return "The product";
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// The lock name in use. The resolver leaves a name longer than its buffer
// empty; the name from the manifest is then used whole, never cut, and the
// platform tells whether such a lock can be opened. One that cannot is not
// held, like any lock that cannot be opened, and the service is still
// stopped through the service manager. A lock directory that can't be
// listed may hide a numbered lock of a running instance: that is said, and
// the stop goes on with the name as given.
std::string ResolvedLock(const char* pattern) {
  char lock[LOCK_NAME_SIZE];
  if (ResolveLockName(pattern, lock, sizeof lock) < 0)
    LogPrint("Cannot list the lock directory of `%s'.\n", pattern);
  return *lock ? lock : pattern;
}

}  // namespace

int StopProductInstance(const ProductNames& names, const char* service, const char* lock,
                        bool preview) {
  const char* name = ProductDisplayName(names);
  if (ServiceIsRunning(service, lock)) {
    LogStepPrint("Would stop service `%s'.\n", "%s is running as a service. Stopping...\n", name);
    // A preview touches no service, so there is no stop to wait for.
    if (preview) {
      ReportServiceStopped(service);
      return 1;
    }
    if (ServiceStop(service, lock, PRODUCT_STOP_TIMEOUT)) {
      ReportServiceStopped(service);
      LogPrint("%s has stopped.\n", name);
      return 1;
    }
    LogPrint("%s failed to stop.\n", name);
  } else {
    LogPrint("%s is not running as a service.\n", name);
  }
  LogWrite("Checking for process via lock `%s'\n", lock);
  if (LockHeld(lock)) {
    LogStepPrint("Would stop `%s', running as an application.\n",
                 "%s is still running as an application. Stopping...\n", name);
    if (preview) return 2;
    if (LockStop(lock, PRODUCT_STOP_TIMEOUT) != 1) {
      LogPrint("%s failed to stop.\n", service);
      return 0;
    }
    LogPrint("%s has stopped.\n", name);
  }
  return 2;
}

int StopProduct(const ProductNames& names, bool preview) {
  const char* pattern = OrEmpty(names.lockName);
  const char* service = OrEmpty(names.serviceName);
  std::string lock = ResolvedLock(pattern);
  int result = 2;
  while (!lock.empty()) {
    int pass = StopProductInstance(names, service, lock.c_str(), preview);
    if (pass == 0) return 0;
    if (pass == 1) result = 1;
    // Another instance may still hold the lock, e.g. an application that ran
    // beside the service just stopped: go round again for it.
    // A preview stopped nothing, so one pass tells all it would do.
    if (preview || !LockHeld(lock.c_str())) lock.clear();
  }
  return result;
}

void RestartProduct(const ProductNames& names) {
  LogStepPrint("Would restart service `%s'.\n", "Restarting %s service.\n",
               ProductDisplayName(names));
  // A preview's start is withheld and reported as done: what it would do.
  if (ServiceStart(OrEmpty(names.serviceName)) == 1)
    ReportServiceRestarted(OrEmpty(names.serviceName));
}
