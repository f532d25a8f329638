#include "front/run_recovery.h"

#include <cstdio>
#include <string>

#include "front/manifest_discovery.h"
#include "front/removal_run.h"
#include "front/rollback_report.h"
#include "front/run_lock.h"
#include "front/run_settings.h"
#include "hive/hive.h"
#include "journal/journal.h"
#include "log/log.h"
#include "platform/file_stream.h"

namespace {

// The install log for the recovery's lines; the console alone when it
// can't be opened.
struct RecoveryLog {
  explicit RecoveryLog(const char* path) : file(path ? os::OpenLogForAppend(path) : nullptr) {
    if (file) LogSetStream(file);
  }
  ~RecoveryLog() {
    if (!file) return;
    LogSetStream(nullptr);
    fclose(file);
  }
  FILE* file;
};

}  // namespace

int RecoverInterruptedRun(Hive* tree, const char* logPath) {
  std::string anchor = RunLockPath();
  std::string journal;
  if (!JournalLeftBehind(anchor.c_str(), &journal)) return 0;
  {
    RecoveryLog log(logPath);
    LogPrint("Finishing the rollback of an interrupted removal (journal `%s').\n",
             journal.c_str());
    if (!JournalRecover(anchor.c_str(), journal.c_str())) {
      ReportIncompleteRollback();
      return RUN_EXIT_INCOMPLETE;
    }
    LogPrint("The interrupted removal is rolled back; the installation is as it was before it.\n");
  }
  HiveFree(tree);
  if (!HiveCreate(tree) || !ReadManifest(tree, Settings.ManifestPath)) {
    printf("Failed to load manifest file `%s'.\n", Settings.ManifestPath);
    return 2;
  }
  return 0;
}
