#include "journal/journal_gate.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Gate {
  std::mutex lock;
  std::condition_variable left;  // a thread left its outermost change
  int inside = 0;                // threads inside a change
  bool closed = false;
  std::thread::id closer;
};

// Never destroyed: a thread may still wait on it while the process exits.
Gate& TheGate() {
  static Gate* gate = new Gate;
  return *gate;
}

// The changes this thread is inside, nested ones counted.
thread_local int depth = 0;

// Enters the gate on this thread's outermost change; with wait false, false
// instead of waiting when it is closed to this thread.
bool Enter(bool wait) {
  if (depth > 0) {
    ++depth;
    return true;
  }
  Gate& gate = TheGate();
  std::unique_lock<std::mutex> hold(gate.lock);
  bool open = !gate.closed || gate.closer == std::this_thread::get_id();
  if (!open && !wait) return false;
  // Closed for good: the process ends while this thread waits here.
  while (!open) {
    gate.left.wait(hold);
    open = gate.closer == std::this_thread::get_id();
  }
  ++gate.inside;
  ++depth;
  return true;
}

void Leave() {
  if (--depth > 0) return;
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> hold(gate.lock);
  --gate.inside;
  gate.left.notify_all();
}

}  // namespace

JournalChange::JournalChange() { Enter(true); }

JournalChange::~JournalChange() { Leave(); }

JournalTryChange::JournalTryChange() : entered_(Enter(false)) {}

JournalTryChange::~JournalTryChange() {
  if (entered_) Leave();
}

void JournalCloseGate() {
  Gate& gate = TheGate();
  std::unique_lock<std::mutex> hold(gate.lock);
  // Closed once, by one thread: a second closer waits for good, as any
  // other change does.
  if (gate.closed && gate.closer != std::this_thread::get_id()) {
    for (;;) gate.left.wait(hold);
  }
  gate.closed = true;
  gate.closer = std::this_thread::get_id();
  // The closing thread may still change files (it undoes); it waits only
  // for the others, itself counted when it closes from inside a change.
  int own = depth > 0 ? 1 : 0;
  gate.left.wait(hold, [&] { return gate.inside <= own; });
}
