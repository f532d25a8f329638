/*
 * Logs each path that the undo left unrestored and adds it to the run report, then names the kept
 * journal, or an empty name if there is none.
 */
#include "front/rollback_report.h"

#include <string>

#include "journal/journal.h"
#include "log/log.h"
#include "log/run_report.h"

void ReportIncompleteRollback() {
  for (const std::string& path : JournalUnrestored()) {
    LogPrint("Could not restore `%s'.\n", path.c_str());
    ReportUndoUnrestored(path);
  }
  const char* kept = JournalKept();
  LogPrint("Rollback incomplete; the journal is kept in `%s'.\n", kept ? kept : "");
}
