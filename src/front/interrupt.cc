#include "front/interrupt.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "front/run_settings.h"
#include "front/temp_dir.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "platform/console.h"
#include "product/product_stop.h"

namespace {

// Whoever sets Settings.InterruptHandled first ends the run: the first
// interrupt, or the main flow once its journal is finalized. The other party
// waits, so the service is restarted and the temporary directory removed
// exactly once, and no process end cuts them short.
std::atomic<bool> endDone{false};   // the first interrupt's rollback is over
std::atomic<bool> mainEnds{false};  // the main flow ends the run
std::atomic<std::thread::id> endOwner{};

bool Claim() {
  // The owner is recorded with the claim, so that a later call on the same
  // thread (a fault inside the rollback) recognises itself and does not wait.
  std::thread::id none{};
  if (!endOwner.compare_exchange_strong(none, std::this_thread::get_id())) return false;
  std::atomic_ref<int>(Settings.InterruptHandled).store(1);
  return true;
}

// Waits until the end that another party claimed is done: the first
// interrupt's rollback, after which this call ends the process too. When the
// main flow claimed the end, the run ends its own way and the main flow ends
// the process with the run's exit code, so this call never returns.
void WaitForEnd() {
  if (endOwner.load() == std::this_thread::get_id()) return;
  while (mainEnds.load() || !endDone.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RollBack(int number) {
  LogPrint("\nCaught signal %d - commencing rollback\n", number);
  // From here on the main flow changes no file: a change it is making now is
  // allowed to end first, and every later one waits until the process ends.
  JournalCloseGate();
  JournalFinalize(Settings.DebugKeep ? UNDO_DEBUG : UNDO);
  LogPrint("Rollback complete.\n");
  if (Settings.RestartService) RestartProduct();
  DiscardTempDir();
  endDone.store(true);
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
  if (Claim()) {
    RollBack(number);
  } else {
    WaitForEnd();
  }
  if (IsFault(number)) os::AbortProcess();
  os::EndProcess(-1);
}

void ClaimRunEnd() {
  if (Claim()) {
    mainEnds.store(true);
    return;
  }
  // An interrupt is rolling back and will end the process.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
