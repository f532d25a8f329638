#include "front/interrupt.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "front/install_log.h"
#include "front/run_end.h"
#include "front/run_exit.h"
#include "front/run_settings.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "platform/console.h"

namespace {

// Who ends the run. It starts WORKING; exactly one party moves it on: the
// main flow, inside the journal's gate and before it finalizes the journal
// (MAIN_ENDS), or the first interrupt (ROLLING_BACK, then ROLLED_BACK once
// its undo and clean-up are over). Whoever loses waits for the winner, so the
// journal is finalized, the service restarted and the temporary directory
// removed exactly once.
enum RunEnd { WORKING, MAIN_ENDS, ROLLING_BACK, ROLLED_BACK };

std::atomic<int> runEnd{WORKING};
std::atomic<int> rollbackExit{-1};  // the process's exit code once ROLLED_BACK
// The thread that took the end, so that a fault on that very thread (inside
// the rollback, or in the main flow's own end) does not wait for itself.
std::atomic<std::thread::id> endOwner{};

bool Take(RunEnd to) {
  int expected = WORKING;
  if (!runEnd.compare_exchange_strong(expected, to)) return false;
  endOwner.store(std::this_thread::get_id());
  std::atomic_ref<int>(Settings.InterruptHandled).store(1);
  return true;
}

[[noreturn]] void WaitForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The rollback of an interrupt: the gate is closed first, so that a change
// the main flow is making now ends first and every later one waits for good.
int RollBack(int number) {
  // A preview changed nothing: there is nothing to roll back, and its journal
  // holds no copies to roll back from.
  if (Settings.Preview) {
    JournalCloseGate();
    LogPrint("\nCaught signal %d - the preview stops; nothing was changed.\n",
             os::SignalOf(number));
    return -1;
  }
  LogPrint("\nCaught signal %d - commencing rollback\n", os::SignalOf(number));
  JournalCloseGate();
  int exitCode = UndoRunJournal(-1);
  if (exitCode == -1) LogPrint("Rollback complete.\n");
  RestartStoppedProduct();
  DiscardRunPlaces(true);
  return exitCode;
}

bool IsFault(int number) {
  return number == os::SIGNAL_SEGMENT || number == os::SIGNAL_ILLEGAL ||
         number == os::SIGNAL_ARITHMETIC;
}

}  // namespace

int InstallInterruptHandler() {
  bool ok = os::WatchConsoleEvents(OnInterrupt);
  for (int number :
       {os::SIGNAL_SEGMENT, os::SIGNAL_ILLEGAL, os::SIGNAL_ARITHMETIC, os::SIGNAL_TERMINATE}) {
    ok = os::HandleSignal(number, OnInterrupt) && ok;
  }
  return ok ? 1 : 0;
}

void OnInterrupt(int number) {
  if (Take(ROLLING_BACK)) {
    int exitCode = RollBack(number);
    // A fault whose undo could not finish is no "everything undone": it
    // ends with the incomplete undo's own code, the journal kept.
    bool faultUndone = IsFault(number) && exitCode != RUN_EXIT_INCOMPLETE;
    int shown = faultUndone ? 3 : exitCode;
    RemovalRunLogEnd(shown);
    int code = FinishRun(shown, true, true);
    rollbackExit.store(faultUndone ? exitCode : code);
    runEnd.store(ROLLED_BACK);
    // A fault ends abnormally, unless the installer convention's 1603 was
    // asked for: a fleet tool reads the code, not how the process ended.
    if (faultUndone && !Settings.InstallerExitCodes) os::AbortProcess();
    os::EndProcess(code);
  }
  // A fault can't wait: its thread may hold the gate that the rollback
  // waits for, or own the end itself. The journal stays on disk with its
  // anchor, and the next start finishes the undo.
  if (IsFault(number) || endOwner.load() == std::this_thread::get_id()) os::AbortProcess();
  // The main flow ends the process with the run's own exit code.
  if (runEnd.load() == MAIN_ENDS) WaitForever();
  while (runEnd.load() != ROLLED_BACK) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  os::EndProcess(rollbackExit.load());
}

bool ClaimRunEnd() { return Take(MAIN_ENDS); }

void YieldRunEnd() { WaitForever(); }
