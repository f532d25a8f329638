#pragma once

// Says, on the console and in the install log, which paths the last undo
// could not put back, who besides the administrators could have taken each
// away, and where the journal that still holds them is kept.
void ReportIncompleteRollback();
