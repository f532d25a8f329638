#include "journal/journal_gate.h"

#include <mutex>

namespace {

// Never destroyed: a thread may still wait on it while the process exits.
std::recursive_mutex& Gate() {
  static std::recursive_mutex* gate = new std::recursive_mutex;
  return *gate;
}

}  // namespace

JournalChange::JournalChange() { Gate().lock(); }

JournalChange::~JournalChange() { Gate().unlock(); }

void JournalCloseGate() {
  // Taken and never given back: the closing thread may still change files
  // (it undoes), every other thread waits for good.
  Gate().lock();
}
