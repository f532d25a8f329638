#pragma once

// Exit codes of a removal run besides 0 (committed, or nothing to do).
constexpr int RUN_EXIT_ROLLED_BACK = 5;  // a removal failed; every change was undone
constexpr int RUN_EXIT_NOT_STARTED = 6;  // no temporary directory or journal; nothing changed
constexpr int RUN_EXIT_INCOMPLETE = 7;   // an undo could not finish; the journal is kept
constexpr int RUN_EXIT_LOCKED = 8;       // another run works on the installation; nothing changed
