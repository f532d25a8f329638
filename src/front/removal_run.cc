#include "front/removal_run.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/extraction.h"
#include "archive/write_behind.h"
#include "front/emptied_directories.h"
#include "front/install_log.h"
#include "front/installation_trust.h"
#include "front/interrupt.h"
#include "front/journal_home.h"
#include "front/manifest_discovery.h"
#include "front/manifest_write.h"
#include "front/options.h"
#include "front/patch_selection.h"
#include "front/preflight.h"
#include "front/preview_totals.h"
#include "front/product_settings.h"
#include "front/run_end.h"
#include "front/run_exit.h"
#include "front/run_lock.h"
#include "front/run_result.h"
#include "front/run_settings.h"
#include "front/state_place.h"
#include "front/temp_dir.h"
#include "hive/hive.h"
#include "journal/anchor.h"
#include "journal/deferred_deletion.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "log/progress.h"
#include "log/run_report.h"
#include "platform/files.h"
#include "product/product_stop.h"
#include "product/service_control.h"
#include "removal/bundle_removal.h"

namespace {

bool runReady = false;  // the temporary directory and the journal exist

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
  // The sweep of emptied directories after a removal of everything goes by
  // the names of the files it deleted.
  if (Settings.RemoveEverything) ReportKeepFileNames(true);
}

void StopRunningProduct() {
  std::atomic_ref<int> restart(Settings.RestartService);
  restart.store(0);
  if (Settings.ServiceName == nullptr || Settings.LockName == nullptr) return;
  // An interrupt while the product is being stopped (which may take a
  // minute) must not leave a service down that was running: until the stop
  // has a result, the service counts as one to start again. The lock is
  // asked by the name it resolves to, as the stop itself asks it.
  std::vector<char> lock(os::MaxPathLength() + 1);
  ResolveLockName(Settings.LockName, lock.data(), lock.size());
  restart.store(ServiceIsRunning(Settings.ServiceName, lock.data()) == 1);
  restart.store(StopProduct(ProductNamesOfSettings(), Settings.Preview) == 1 ? 1 : 0);
}

// Removes what the options select; true when every removal succeeded.
bool RemoveSelected(Hive* tree) {
  if (Settings.RemoveEverything) {
    // The base bundle goes only once every patch is gone.
    return SelectAndRemove(tree, "*") == 1 &&
           RemoveBundle(RemovalSettingsOfSettings(), tree, Settings.Base) == 1;
  }
  bool ok = true;
  if (Settings.BundleToRemove != nullptr)
    ok = RemoveBundle(RemovalSettingsOfSettings(), tree, Settings.BundleToRemove) == 1;
  // -R runs even after a failed -r; any failure undoes both.
  if (Settings.RemovePattern != nullptr) {
    ok = SelectAndRemove(tree, Settings.RemovePattern) == 1 && ok;
  }
  return ok;
}

// Undoes the journal after a failure; the run's exit code.
int Undo() {
  LogStepPrint("\nThe removal would fail; a run would roll every change back.\n",
               "\nPatch removal failed - commencing rollback\n");
  // A preview changed nothing, so there is nothing to put back.
  if (Settings.Preview) {
    JournalFinalize(COMMIT);
    return RUN_EXIT_ROLLED_BACK;
  }
  return UndoRunJournal(RUN_EXIT_ROLLED_BACK);
}

// Commits the journal, or undoes it after a failure; the run's exit code.
// The end is claimed inside the gate, before the journal is finalized, so
// that an interrupt from then on waits and can't undo half of a commit.
int Finalize(bool failed) {
  bool claimed = false;
  {
    JournalChange change;
    claimed = ClaimRunEnd();
    if (claimed && (failed || !JournalCommitLeavingCleanup())) return Undo();
  }
  if (!claimed) YieldRunEnd();
  // Outside the gate, which the child would otherwise start holding: what
  // the journal holds is deleted while the product restarts and the run
  // reports, and after the run's end.
  DetachRunCleanup();
  return 0;
}

// Where this run's journal is kept, or would be in a preview.
std::string JournalPlace() {
  if (Settings.Preview) return TempDirLocation();
  if (!JournalHomeMade().empty()) return JournalHomeMade();
  return Settings.TempDir ? Settings.TempDir : std::string();
}

// The work proper; the run's exit code.
int Work(Hive* tree) {
  // Known only once the product's settings are read, after the journal began.
  JournalSetInstallDir(Settings.InstallDir);
  AdjustRemoveEverything();
  // A removal that can't finish must not begin: not even the service stops.
  const std::string journal = JournalPlace();
  if (int refused = CheckPreflight(tree, journal.empty() ? nullptr : journal.c_str())) {
    Finalize(false);  // nothing was recorded
    return refused;
  }
  StopRunningProduct();
  bool failed = !RemoveSelected(tree);
  if (!failed) failed = ManifestWriteBack(tree, Settings.ManifestPath) != 0;
  // Every write in flight ends or fails before the commit or the undo: an
  // undo must find the run's files whole, and written no more.
  WriteBehindAwaitAll();
  int exitCode = Finalize(failed);
  ReportRemovedBundles(exitCode == 0);
  RestartStoppedProduct();
  return exitCode;
}

// Every file that the run's components deleted.
std::vector<std::string> DeletedFiles() {
  std::vector<std::string> files;
  for (const ReportedComponent& component : RunReportSnapshot().components)
    files.insert(files.end(), component.deleted.begin(), component.deleted.end());
  return files;
}

void EndRun(Hive* tree, int exitCode) {
  bool committed = exitCode == 0;
  // Taken before the tree goes: the path may point into it.
  bool logged = InstallLogIsOpen();
  const std::string logPath = logged ? InstallLogPathText() : std::string();
  DiscardRunPlaces(false);
  // Before the tree goes: the settings point into it.
  if (committed && Settings.RemoveEverything) {
    DeleteNowOrAtReboot(Settings.BackupDir, Settings.InstallDir);
    DeleteNowOrAtReboot(Settings.ManifestPath, Settings.InstallDir);
    RemoveEmptiedDirectories(DeletedFiles(), Settings.InstallDir);
  }
  FreeManifest(tree);
  ProgressClear();
  bool restart = committed && RestartWorkLeft();
  constexpr char RESTART_NEEDED[] = "A restart is needed to finish the removal.\n";
  if (restart && !logged) {
    LogStepPrint("A restart would be needed to finish the removal.\n",
                 "A restart is needed to finish the removal.\n");
  }
  // The exit code's line comes before the restart's, which stays last: it
  // is the one thing left to do.
  if (logged) RemovalRunLogEnd(exitCode);
  if (restart && logged) LogWrite("%s", RESTART_NEEDED);
  CloseInstallLog();
  // Where the whole story is, at the end; only the restart that the
  // removal still needs comes after it, as the one thing left to do.
  if (!logged) return;
  printf("Log: %s\n", logPath.c_str());
  if (restart) printf("%s", RESTART_NEEDED);
}

// The preview's last line: how the removal would end.
void SummarizePreview(int exitCode) {
  std::string what = "the removal";
  if (Settings.RemoveEverything) {
    what += " of everything";
  } else if (Settings.BundleToRemove && !Settings.RemovePattern) {
    what += std::string(" of `") + Settings.BundleToRemove + "'";
  }
  std::string outside;
  if (int count = ExtractionOutsideTargets()) {
    outside = " (" + std::to_string(count) + (count == 1 ? " archive member" : " archive members") +
              " outside the installation)";
  }
  printf("Preview: %s would %s%s; nothing was changed.\n", what.c_str(),
         exitCode == 0 ? "succeed" : "fail", outside.c_str());
}

// Makes the run's temporary directory and starts the journal; true when
// both are ready, else false after saying why nothing will be removed.
bool MakeTempDirAndJournal() {
  if (!MakeTempDir("vkaquorvel")) {
    if (TempDirLocation().empty()) {
      LogPrint("No safe place for a temporary directory (%s); nothing will be removed.\n",
               RunStatePlace().problem.c_str());
    } else {
      LogPrint("Cannot make a temporary directory in `%s'; nothing will be removed.\n",
               TempDirLocation().c_str());
      ReportFullAtStart(TempDirLocation().c_str());
    }
    return false;
  }
  const char* home = MakeJournalHome();
  if (!home || !JournalStart(home) || !JournalAnchor(RunLockPath().c_str(), Settings.TempDir)) {
    LogPrint("Cannot start the journal in `%s'; nothing will be removed.\n",
             home ? home : Settings.TempDir);
    ReportFullAtStart(home ? home : Settings.TempDir);
    // Nothing was changed, but an anchor half written must still be settled;
    // when even that fails the journal stays for the next start to settle.
    if (!JournalFinalize(COMMIT)) JournalFinalize(UNDO);
    DiscardJournalHome();
    DiscardTempDir();
    return false;
  }
  return true;
}

}  // namespace

void RemovalRunStart() {
  ProgressStart();
  // Only the result file names each file; the rest of the run counts them
  // (a removal of everything asks for the names once it is known to be one).
  ReportKeepFileNames(Settings.ResultPath != nullptr);
  // A preview writes no log; a log that can't be opened leaves the console.
  StartInstallLog();
  LogPushTag('U');
  LogSeparator();
  LogWrite("Quorvel %s; command line: %s\n", QuorvelVersionText(), RunCommandLineText().c_str());
  if (!ManifestFallbackLine().empty()) LogWrite("%s", ManifestFallbackLine().c_str());
  LogAcceptedTrust();
  // The administrator learns why the state is not where it used to be; a
  // run that found no other place says so below, and does not start.
  if (RunStatePlace().moved) {
    LogPrint("Not used for this run's state, since others could change it: %s.\n",
             RunStatePlace().problem.c_str());
  }
  // Without a journal a failure could not be undone, so the run does not start.
  if (!MakeTempDirAndJournal()) return;
  InstallInterruptHandler();
  runReady = true;
}

void RemovalRunAbandon(int exitCode) {
  if (runReady) {
    Finalize(false);  // nothing was recorded yet
    DiscardRunPlaces(false);
  }
  RemovalRunLogEnd(exitCode);
  CloseInstallLog();
}

int RemovalRunWork(Hive* tree) {
  if (!runReady) {
    EndRun(tree, RUN_EXIT_NOT_STARTED);
    return RUN_EXIT_NOT_STARTED;
  }
  int exitCode = Work(tree);
  EndRun(tree, exitCode);
  if (Settings.Preview) {
    PrintPreviewTotals(TempDirLocation().c_str());
    SummarizePreview(exitCode);
  }
  return exitCode;
}
