#pragma once

// Installs OnInterrupt for the console control events, then for the signals
// 11, 4, 8 and 15, in this order. 1 when every one was installed.
int InstallInterruptHandler();

// Undoes the run's journal once, restarts the service when it was stopped,
// removes the temporary directory and ends the process: abnormally (status 3)
// for the fault signals 11, 4 and 8, else with status -1. A later call waits
// until the first one has finished its rollback; one that comes once the main
// flow has begun to end the run itself waits for the main flow to end the
// process. Never returns.
[[noreturn]] void OnInterrupt(int number);

// Called by the main flow when its journal is finalized and it goes on to
// end the run itself. Returns when it may; when an interrupt has already taken
// over the end, it never returns, since the interrupt ends the process.
void ClaimRunEnd();
