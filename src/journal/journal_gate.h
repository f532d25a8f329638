#pragma once

// The gate between the run's file changes and the undo of the interrupt
// handling: once the undo begins, no file may change any more, and no change
// may slip between the journal's record and the undo. Several threads may be
// inside at once (the writers restore files while the main flow goes on);
// closing waits for all of them.

// Held around each remember-and-change step. Nests on one thread, so a step
// may nest in another, and a fault signal on a thread that holds it can
// still close it. Waits for good once the gate is closed by another thread.
class JournalChange {
 public:
  JournalChange();
  ~JournalChange();
  JournalChange(const JournalChange&) = delete;
  JournalChange& operator=(const JournalChange&) = delete;
};

// As JournalChange, for a writer's change that may as well not be made once
// the undo has begun: entered() is false then, and nothing may change.
class JournalTryChange {
 public:
  JournalTryChange();
  ~JournalTryChange();
  JournalTryChange(const JournalTryChange&) = delete;
  JournalTryChange& operator=(const JournalTryChange&) = delete;
  // True when the change may be made.
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// Waits for the changes in progress on other threads to end, then keeps the
// gate closed for good: every later change of other threads waits until the
// process ends. Called by the interrupt handling before it undoes.
void JournalCloseGate();
