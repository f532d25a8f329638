#pragma once

// Prints the preview's totals after its plan: the files it would delete and
// restore with their bytes, the archives, scripts, services and restart-time
// operations, whether a restart would be needed, and the space the journal
// would need against the space free where it would be kept.
void PrintPreviewTotals(const char* journalHome);
