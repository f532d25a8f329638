#include "front/run_end.h"

#include <atomic>
#include <cstring>

#include "front/journal_home.h"
#include "front/product_settings.h"
#include "front/rollback_report.h"
#include "front/run_exit.h"
#include "front/run_history.h"
#include "front/run_result.h"
#include "front/run_settings.h"
#include "front/temp_dir.h"
#include "journal/deferred_deletion.h"
#include "journal/journal.h"
#include "log/run_report.h"
#include "platform/system_log.h"
#include "product/product_stop.h"

namespace {

bool Is(const char* outcome, const char* name) { return strcmp(outcome, name) == 0; }

// What the history keeps of the run.
HistoryEntry EntryOf(const char* outcome, int exitCode, bool restart, const RunReport& report) {
  HistoryEntry entry;
  entry.manifest = RunResultManifest();
  entry.arguments = RunResultArguments();
  entry.outcome = outcome;
  entry.exitCode = exitCode;
  entry.bundlesRequested = report.bundlesAsked;
  entry.bundlesRemoved = report.bundlesRemoved;
  entry.restartRequired = restart;
  entry.log = RunResultLogPath();
  entry.result = RunResultPath();
  return entry;
}

}  // namespace

int InstallerExitCode(const char* outcome, int exitCode, bool restartRequired) {
  if (Is(outcome, "committed")) return restartRequired ? 3010 : 0;
  if (Is(outcome, "listed") || Is(outcome, "help_shown") || Is(outcome, "version_shown")) return 0;
  if (Is(outcome, "not_installed")) return 1605;
  if (Is(outcome, "busy")) return 1618;
  if (Is(outcome, "undo_incomplete")) return 1604;
  if (Is(outcome, "usage_error")) return 1639;
  // A fault signal is a failure whose changes were undone, not a cancel.
  if (Is(outcome, "interrupted") && exitCode != 3) return 1602;
  return 1603;
}

int FinishRun(int exitCode, bool interrupted, bool fromInterrupt) {
  const char* outcome = RunOutcome(exitCode, interrupted);
  // A preview's flag is what the run would need; its code stays 0 for it.
  bool restart = Is(outcome, "committed") && RestartWorkLeft();
  // Refused options may have stopped the reading before -x; a fleet tool
  // that asked for its codes must still get 1639.
  bool installer =
      Settings.InstallerExitCodes ||
      (Is(outcome, "usage_error") && os::ExitCodesHave32Bits() && RunResultHasArgument("-x"));
  int code =
      installer ? InstallerExitCode(outcome, exitCode, restart && !Settings.Preview) : exitCode;
  RunReport report;
  if (fromInterrupt)
    RunReportTrySnapshot(&report);
  else
    report = RunReportSnapshot();
  WriteRunResult(code, outcome, restart, report);
  if (RunResultIsRemoval() && !Settings.Preview) {
    RecordRunHistory(EntryOf(outcome, code < 0 ? code & 0xFF : code, restart, report));
  }
  return code;
}

int UndoRunJournal(int rolledBack) {
  if (JournalFinalize(Settings.DebugKeep ? UNDO_DEBUG : UNDO)) return rolledBack;
  ReportIncompleteRollback();
  return RUN_EXIT_INCOMPLETE;
}

void RestartStoppedProduct() {
  // Read atomically: an interrupt may end the run while the stop is still
  // deciding whether the service was running.
  if (std::atomic_ref<int>(Settings.RestartService).load())
    RestartProduct(ProductNamesOfSettings());
}

void DiscardRunPlaces(bool atInterrupt) {
  DiscardTempDir(atInterrupt);
  DiscardJournalHome();
}
