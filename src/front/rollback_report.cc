#include "front/rollback_report.h"

#include <string>
#include <vector>

#include "base/path_text.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "log/log.h"
#include "log/run_report.h"
#include "platform/trust.h"

namespace {

// Who besides the administrators could have taken path away: the problem
// with the nearest directory above it that is still there, or empty when
// only administrators can change that.
std::string WhoCouldChange(const std::string& path) {
  std::vector<char> dir(path.size() + 1);
  std::string at = path;
  while (PathDirPart(at.c_str(), dir.data(), dir.size()) > 0) {
    at = dir.data();
    if (!IsDirectory(at.c_str())) continue;
    std::string problem;
    os::CheckDirectoryTrust(at.c_str(), os::TrustUse::Installation, &problem);
    return problem;
  }
  return std::string();
}

}  // namespace

void ReportIncompleteRollback() {
  for (const std::string& path : JournalUnrestored()) {
    LogPrint("Could not restore `%s'.\n", path.c_str());
    std::string who = WhoCouldChange(path);
    if (!who.empty()) LogPrint("Another account could have changed it: %s.\n", who.c_str());
    ReportUndoUnrestored(path);
  }
  const char* kept = JournalKept();
  LogPrint("Rollback incomplete; the journal is kept in `%s'.\n", kept ? kept : "");
}
