#include "front/removal_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/interrupt.h"
#include "front/manifest_write.h"
#include "front/patch_selection.h"
#include "front/run_settings.h"
#include "front/temp_dir.h"
#include "hive/hive.h"
#include "journal/deferred_deletion.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "product/product_stop.h"
#include "product/service_control.h"
#include "removal/bundle_removal.h"

namespace {

FILE* logFile = nullptr;
bool runReady = false;  // the temporary directory and the journal exist

void CloseLog() {
  if (logFile == nullptr) return;
  LogPopTag();
  // Detached before it is closed, so that no line goes to a closed file.
  LogSetStream(nullptr);
  fclose(logFile);
  logFile = nullptr;
}

// Naming the base bundle with -r removes everything; -e means nothing
// without a base bundle.
void AdjustRemoveEverything() {
  if (Settings.BundleToRemove != nullptr && Settings.Base != nullptr &&
      strcmp(Settings.BundleToRemove, Settings.Base) == 0) {
    Settings.RemoveEverything = 1;
  } else if (Settings.RemoveEverything && Settings.Base == nullptr) {
    LogPrint("-e flag ignored because no base product is registered in the manifest.\n");
    Settings.RemoveEverything = 0;
  }
}

void StopRunningProduct() {
  Settings.RestartService = 0;
  if (Settings.ServiceName == nullptr || Settings.LockName == nullptr) return;
  // An interrupt while the product is being stopped (which may take a
  // minute) must not leave a service down that was running: until the stop
  // has a result, the service counts as one to start again.
  Settings.RestartService = ServiceIsRunning(Settings.ServiceName, Settings.LockName) == 1;
  Settings.RestartService = StopProduct() == 1 ? 1 : 0;
}

// Removes what the options select; true when every removal succeeded.
bool RemoveSelected(Hive* tree) {
  if (Settings.RemoveEverything) {
    // The base bundle goes only once every patch is gone.
    return SelectAndRemove(tree, "*") == 1 && RemoveBundle(tree, Settings.Base) == 1;
  }
  bool ok = true;
  if (Settings.BundleToRemove != nullptr) ok = RemoveBundle(tree, Settings.BundleToRemove) == 1;
  // -R runs even after a failed -r; any failure undoes both.
  if (Settings.RemovePattern != nullptr) {
    ok = SelectAndRemove(tree, Settings.RemovePattern) == 1 && ok;
  }
  return ok;
}

// Commits the journal, or undoes it after a failure. Held inside the gate so
// that an interrupt cannot undo half of a commit or a second time.
void Finalize(bool failed) {
  JournalChange change;
  if (failed) {
    LogPrint("\nPatch removal failed - commencing rollback\n");
    JournalFinalize(Settings.DebugKeep ? UNDO_DEBUG : UNDO);
  } else {
    JournalFinalize(COMMIT);
  }
}

// The work proper; true when it was committed.
bool Work(Hive* tree) {
  AdjustRemoveEverything();
  StopRunningProduct();
  bool failed = !RemoveSelected(tree);
  if (!failed) failed = ManifestWriteBack(tree, Settings.ManifestPath) != 0;
  Finalize(failed);
  ClaimRunEnd();
  if (Settings.RestartService) RestartProduct();
  return !failed;
}

void EndRun(Hive* tree, bool committed) {
  bool everything = committed && Settings.RemoveEverything;
  DiscardTempDir();
  if (everything) DeleteNowOrAtReboot(Settings.BackupDir);
  HiveFree(tree);
  if (everything) DeleteNowOrAtReboot(Settings.ManifestPath);
  if (Settings.ManifestPathOwned) {
    free(const_cast<char*>(Settings.ManifestPath));
    Settings.ManifestPath = nullptr;
    Settings.ManifestPathOwned = 0;
  }
  CloseLog();
}

}  // namespace

void RemovalRunStart() {
  logFile = fopen(Settings.LogPath, "a");
  if (logFile != nullptr) LogSetStream(logFile);
  LogPushTag('U');
  LogSeparator();
  // Without a journal a failure could not be undone, so the run does not start.
  if (!MakeTempDir("vkaquorvel")) {
    LogPrint("Cannot make a temporary directory in `%s'; nothing will be removed.\n",
             TempDirLocation().c_str());
    return;
  }
  if (!JournalStart(Settings.TempDir)) {
    LogPrint("Cannot start the journal in `%s'; nothing will be removed.\n", Settings.TempDir);
    DiscardTempDir();
    return;
  }
  InstallInterruptHandler();
  runReady = true;
}

void RemovalRunAbandon() {
  if (runReady) {
    ClaimRunEnd();
    {
      JournalChange change;
      JournalFinalize(COMMIT);  // nothing was recorded yet
    }
    DiscardTempDir();
  }
  CloseLog();
}

int RemovalRunWork(Hive* tree) {
  if (!runReady) {
    EndRun(tree, false);
    return RUN_EXIT_NOT_STARTED;
  }
  bool committed = Work(tree);
  EndRun(tree, committed);
  return committed ? 0 : RUN_EXIT_ROLLED_BACK;
}
