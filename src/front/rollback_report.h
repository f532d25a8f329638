#pragma once

// Says, on the console and in the install log, which paths the last undo
// could not put back and where the journal that still holds them is kept.
void ReportIncompleteRollback();
