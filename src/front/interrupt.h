#pragma once

// Installs OnInterrupt for the console control events, then for the signals
// 11, 4, 8 and 15, in this order. 1 when every one was installed.
int InstallInterruptHandler();

// The first interrupt of a run undoes its journal, restarts the service when
// it was stopped, removes the temporary directory and ends the process:
// abnormally (status 3) for the fault signals 11, 4 and 8, else with status
// -1, or RUN_EXIT_INCOMPLETE when the undo could not put everything back.
// A later console event waits for that end; one that comes once the main
// flow has claimed the end waits for the main flow to end the process. A
// fault signal that can't have the end ends the process at once, leaving the
// journal for the next start. Never returns.
[[noreturn]] void OnInterrupt(int number);

// Called by the main flow inside the journal's gate, before it finalizes the
// journal: true when the main flow now owns the end of the run, so that an
// interrupt from here on waits for it; false when an interrupt took it first.
bool ClaimRunEnd();

// For the main flow after ClaimRunEnd failed, once it has left the gate: the
// interrupt that owns the end ends the process. Never returns.
[[noreturn]] void YieldRunEnd();
