#pragma once

// The gate between the main flow's file changes and the undo of the interrupt
// handling: once the undo begins, no file may change any more, and no change
// may slip between the journal's record and the undo.

// Held by the main flow around each remember-and-change step. Recursive, so a
// step may nest in another, and a fault signal on a thread that holds it can
// still close it.
class JournalChange {
 public:
  JournalChange();
  ~JournalChange();
  JournalChange(const JournalChange&) = delete;
  JournalChange& operator=(const JournalChange&) = delete;
};

// Waits for a change in progress on another thread to end, then keeps the
// gate closed for good: every later change of other threads waits until the
// process ends. Called by the interrupt handling before it undoes.
void JournalCloseGate();
